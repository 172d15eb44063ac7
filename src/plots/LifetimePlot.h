#pragma once

#include "core/GrowingSeries.h"
#include "core/Records.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QGroupBox>

#include <array>
#include <memory>

class QwtPlotCurve;

// The lifetime tab's figure traces: PCE, FF, Jsc and Voc over elapsed hours, stacked, one curve per
// pixel in that pixel's hue (index among 8), made once and reused by every run.
class LifetimePlot : public QGroupBox
{
    Q_OBJECT
public:
    explicit LifetimePlot(QWidget *parent = nullptr);
    ~LifetimePlot() override;

    SingleYPlot *graph_pce;
    SingleYPlot *graph_ff;
    SingleYPlot *graph_jsc;
    SingleYPlot *graph_voc;
    PlotLegend pce_legend;
    PlotTools *tools;
    QList<int> pixel_list;

    // Empties every trace and shows those of the run's pixels, the PCE ones in the legend.
    void resetPlot(const QList<int> &pixels);
    // One point per forward sweep of the cycle on each of its pixel's four traces; throws at the
    // first entry that cannot be plotted, keeping what was added before it.
    void updatePlot(const CycleRecord &cycle);

    // The trace of pixel (1..8) for figure 0 PCE, 1 FF, 2 Jsc, 3 Voc.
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

    std::array<std::array<Trace, 8>, 4> m_traces;
};
