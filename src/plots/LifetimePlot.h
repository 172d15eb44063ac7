#pragma once

#include "core/GrowingSeries.h"
#include "core/Records.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QGroupBox>

class QComboBox;

#include <array>
#include <memory>

class QwtPlotCurve;

// The lifetime tab's figure traces over elapsed hours, four plots stacked, each showing the figure
// chosen under them: PCE, FF, Jsc and Voc at first, or the diode fit's n and Rs. One curve per
// pixel and figure in that pixel's hue (index among 8), made once and reused by every run.
class LifetimePlot : public QGroupBox
{
    Q_OBJECT
public:
    // The figures traced, in their order in the choices: PCE, FF, Jsc, Voc, n, Rs of the fit.
    enum Figure { Pce, Ff, Jsc, Voc, IdealityFactor, FitSeriesResistance, kFigures };
    static constexpr int kPlots = 4;

    explicit LifetimePlot(QWidget *parent = nullptr);
    ~LifetimePlot() override;

    // The stacked plots, named by the figure each shows at first.
    SingleYPlot *graph_pce;
    SingleYPlot *graph_ff;
    SingleYPlot *graph_jsc;
    SingleYPlot *graph_voc;
    PlotLegend pce_legend; // on the top plot, whatever it shows
    PlotTools *tools;
    QList<QComboBox *> figure_boxes; // the figure of each plot, top to bottom
    QList<int> pixel_list;

    // Empties every trace and shows those of the run's pixels, the PCE ones in the legend.
    void resetPlot(const QList<int> &pixels);
    // One point per forward sweep of the cycle on each of its pixel's traces; throws at the first
    // entry that cannot be plotted, keeping what was added before it.
    void updatePlot(const CycleRecord &cycle);
    // Shows a figure's traces on one of the plots (0 the top), in place of what it showed.
    void showFigure(int plot, Figure figure);

    // The trace of pixel (1..8) for a figure, shown or not.
    QwtPlotCurve *curve(int figure, int pixel) const;

private:
    struct Trace
    {
        std::unique_ptr<QwtPlotCurve> curve;
        GrowingSeries<double> hours;
        GrowingSeries<double> values;
    };

    void createPlotItems();
    QList<SingleYPlot *> plots() const { return {graph_pce, graph_ff, graph_jsc, graph_voc}; }
    // The left axes take the room of the widest, so one time lies on one vertical line in all four.
    void alignLeftAxes();

    // The figure's traces of the run's pixels on the plot, its axis title and empty range.
    void attachFigure(int plot, Figure figure);
    // The figure's value on its trace: not a number (a gap) for a cycle left out or a fit not found.
    static double traced(Figure figure, const LifetimeSweep &sweep);

    std::array<std::array<Trace, 8>, kFigures> m_traces;
    std::array<Figure, kPlots> m_shown = {Pce, Ff, Jsc, Voc};
};
