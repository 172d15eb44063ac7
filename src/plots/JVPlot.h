#pragma once

#include "core/Records.h"
#include "plots/CurvePlot.h"

// The J-V plot: current density over voltage, one curve per sweep, a reverse sweep dashed in its
// pixel's hue and left out of the legend.
class JVPlot : public CurvePlot
{
    Q_OBJECT
public:
    explicit JVPlot(QWidget *parent = nullptr);

    void addCurve(const SweepId &id);
    // Shows the whole sweep so far on the active curve.
    void updatePlot(const SweepData &sweep);
};
