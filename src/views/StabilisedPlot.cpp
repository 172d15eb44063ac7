#include "views/StabilisedPlot.h"


StabilisedPlot::StabilisedPlot(QWidget *parent)
    : CurvePlot(QStringLiteral("Time"), QStringLiteral("s"), QStringLiteral("A.cm<sup>-2</sup>"), 1.0,
                QRectF(QPointF(0, -0.025), QPointF(60, 0.005)), QStringLiteral("Stabilised Current"), parent)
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
