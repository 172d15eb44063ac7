#pragma once

#include <QPolygonF>
#include <qwt_plot_curve.h>

// A curve that draws a series of ascending x (SeriesPlotData) at a cost set by the canvas's width
// however long it grows: each run of points within one pixel column is drawn as its first, least,
// greatest and last point, from the series' summary, which is what drawing every point puts in
// that column. A y that is not a number is a gap: the line breaks there, and a point alone is a dot.
// Other data, and dashed or symbol-only curves, are drawn as by QwtPlotCurve.
class SummarisedCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The canvas points drawn for samples from..to (to < 0: the last) in the maps' view; empty when
    // the data cannot be summarised.
    QPolygonF outline(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from, int to) const;

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override;

private:
    // The outline and whether the samples just outside it are numbers that lines join it to: its
    // end points are then no dots, even when only part of the series is drawn.
    struct Outline
    {
        QPolygonF points;
        bool joinedBefore = false;
        bool joinedAfter = false;
    };
    Outline outlined(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from, int to) const;
};
