#include "views/StabilisedPlot.h"

#include "views/SeriesPlotData.h"

StabilisedPlot::StabilisedPlot(QWidget *parent) : CurvePlot(QStringLiteral("Time"), QStringLiteral("s"), parent) {}

void StabilisedPlot::addCurve(const QString &pixel)
{
    ++current_pixel;
    startCurve(QStringLiteral("Pixel ") + pixel, PixelColours::pen(current_pixel, pixel_total), true);
}

void StabilisedPlot::updatePlot(const StabilisedRecord &record)
{
    showOnActiveCurve(new SeriesPlotData(record.time, record.current_density));
}
