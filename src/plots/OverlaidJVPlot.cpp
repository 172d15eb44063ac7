/*
 * Sets up a CurvePlot of current density against voltage and turns on its choice of logarithmic
 * magnitude.
 */
#include "plots/OverlaidJVPlot.h"

OverlaidJVPlot::OverlaidJVPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Voltage"), DisplayUnits::voltage(), QStringLiteral("Current Density"),
                DisplayUnits::currentDensity(), QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)),
                QStringLiteral("J-V Overlay"), parent)
{
    offerLogMagnitude();
}
