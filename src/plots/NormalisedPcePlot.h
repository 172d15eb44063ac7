#pragma once

#include "plots/CurvePlot.h"

// The PCE of lifetime devices over the hours since their runs began, each over its own starting
// PCE, on one plot (addDeviceCurve); where a device's T80 and TS80 fell, a mark in its colour (a
// disc and a triangle, keyed in the legend).
class NormalisedPcePlot : public CurvePlot
{
    Q_OBJECT
public:
    enum class Mark { T80, TS80 };

    explicit NormalisedPcePlot(QWidget *parent = nullptr);

    void resetPlot() override;
    // Marks a fall at (hours, normalised PCE) in the colour's.
    void addMark(Mark mark, int colour, double hours, double level);

private:
    void showKey(Mark mark);

    bool m_keyed[2] = {false, false};
};
