#include "plots/JVPlot.h"

// In the units of the figures beside it; the files keep A/cm^2.
JVPlot::JVPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Voltage"), DisplayUnits::voltage(), QStringLiteral("Current Density"),
                DisplayUnits::currentDensity(), QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)), QStringLiteral("J-V"),
                parent)
{
    offerLogMagnitude(); // dark curves span decades
}

void JVPlot::addCurve(const SweepId &id)
{
    const bool reverse = id.reverse;
    startCurve(QStringLiteral("Pixel ") + id.text(), PixelColours::pen(id.pixel, reverse), !reverse);
    if (reverse)
        legend.showReverseKey(true);
}

void JVPlot::updatePlot(const SweepData &sweep) { showOnActiveCurve(sweep.voltage, sweep.current_density); }
