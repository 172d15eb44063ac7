#pragma once

#include "core/Records.h"
#include "plots/CurvePlot.h"

// The stabilised plot: current density over time, or the power density generated while tracking
// the maximum power point, one solid curve per pixel, all in the legend.
class StabilisedPlot : public CurvePlot
{
    Q_OBJECT
public:
    explicit StabilisedPlot(QWidget *parent = nullptr);

    // Power density (true) or current density from the next curve on.
    void showPower(bool power);
    void addCurve(const SweepId &id);
    // Shows the pixel's series so far on the active curve.
    void updatePlot(const StabilisedRecord &record);

private:
    bool m_power = false;
    // The active curve's power densities, grown with its readings.
    GrowingSeries<double> m_powerSeries;
};
