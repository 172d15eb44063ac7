#include "plots/JVPlot.h"

// In mA.cm-2, the unit of the figures beside it; the files keep A/cm^2.
JVPlot::JVPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Voltage"), QStringLiteral("V"), QStringLiteral("mA.cm<sup>-2</sup>"), 1000.0,
                QRectF(QPointF(-0.2, -25), QPointF(1.2, 5)), QStringLiteral("J-V"), parent)
{}

void JVPlot::addCurve(const SweepId &id)
{
    const bool reverse = id.reverse;
    if (!reverse)
        ++current_pixel;
    startCurve(QStringLiteral("Pixel ") + id.text(), PixelColours::pen(current_pixel, pixel_total, reverse), !reverse);
    if (reverse)
        legend.showReverseKey(true);
}

void JVPlot::updatePlot(const SweepData &sweep) { showOnActiveCurve(sweep.voltage, sweep.current_density); }
