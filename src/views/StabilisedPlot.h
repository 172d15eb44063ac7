#pragma once

#include "views/CurvePlot.h"

#include "models/Records.h"

// The stabilised plot: current density over time, one solid curve per pixel, all in the legend.
class StabilisedPlot : public CurvePlot
{
    Q_OBJECT
public:
    explicit StabilisedPlot(QWidget *parent = nullptr);

    void addCurve(const QString &pixel);
    // Shows the pixel's series so far on the active curve.
    void updatePlot(const StabilisedRecord &record);
};
