#pragma once

#include "core/Records.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QGroupBox>

#include <array>
#include <memory>

class QwtPlotCurve;

// The lifetime tab's small J-V plot of the cycle under way: a forward (solid) and a reverse
// (dashed) curve per pixel in that pixel's hue among 8, made once and reused, with a legend of the
// run's pixels and, once one is drawn, of the reverse sweep.
class LifetimeJVPlot : public QGroupBox
{
    Q_OBJECT
public:
    explicit LifetimeJVPlot(QWidget *parent = nullptr);
    ~LifetimeJVPlot() override;

    SmallSingleYPlot *graph_jv;
    PlotLegend legend;
    PlotTools *tools;
    QList<int> pixel_list;

    // Empties all curves and shows the forward and reverse curves of the run's pixels.
    void resetPlot(const QList<int> &pixels);
    // Replaces the sweep's curve with its data so far (an empty sweep blanks it).
    void updatePlot(const SweepId &id, const LifetimeSweep &sweep);
    // Back to automatic ranging.
    void resetView() { graph_jv->autoRange(); }

    QwtPlotCurve *curve(int pixel, bool reverse) const;

private:
    void createPlotItems();

    std::array<std::unique_ptr<QwtPlotCurve>, 8> m_curves;
    std::array<std::unique_ptr<QwtPlotCurve>, 8> m_reverse;
};
