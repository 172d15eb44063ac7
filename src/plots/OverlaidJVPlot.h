#pragma once

#include "plots/CurvePlot.h"

// The J-V curves of devices from different runs on one plot (addDeviceCurve: voltages in V,
// current densities in A/cm^2), a legend of the devices' names; "log |J|" offered.
class OverlaidJVPlot : public CurvePlot
{
    Q_OBJECT
public:
    explicit OverlaidJVPlot(QWidget *parent = nullptr);
};
