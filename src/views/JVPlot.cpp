/*
 * Draws J-V sweeps as curves: addCurve() starts one, and updatePlot() then redraws the active
 * curve with the sweep's data so far.
 */
#include "views/JVPlot.h"


JVPlot::JVPlot(QWidget *parent) : CurvePlot(QStringLiteral("Voltage"), QStringLiteral("V"), parent) {}

void JVPlot::addCurve(const QString &pixelText)
{
    // A reverse sweep keeps the index of the forward sweep before it: from -1, forward, reverse,
    // forward gives 0, 0, 1.
    const bool reverse = pixelText.contains(QLatin1String("Reverse"));
    if (!reverse)
        ++current_pixel;
    startCurve(QStringLiteral("Pixel ") + pixelText, PixelColours::pen(current_pixel, pixel_total, reverse), !reverse);
}

void JVPlot::updatePlot(const SweepData &sweep)
{
    showOnActiveCurve(sweep.voltage, sweep.current_density);
}
