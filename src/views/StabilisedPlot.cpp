#include "views/StabilisedPlot.h"

// In mA.cm-2 like the J-V plot and the read-out; the files keep A/cm^2.
StabilisedPlot::StabilisedPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Time"), QStringLiteral("s"), QStringLiteral("mA.cm<sup>-2</sup>"), 1000.0,
                QRectF(QPointF(0, -25), QPointF(60, 5)), QStringLiteral("Stabilised Current"), parent)
{
}

void StabilisedPlot::addCurve(const QString &pixel)
{
    ++current_pixel;
    startCurve(QStringLiteral("Pixel ") + pixel, PixelColours::pen(current_pixel, pixel_total), true);
}

void StabilisedPlot::updatePlot(const StabilisedRecord &record)
{
    showOnActiveCurve(record.time, record.current_density);
}
