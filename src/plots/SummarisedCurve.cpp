#include "plots/SummarisedCurve.h"

#include "plots/SeriesPlotData.h"

#include <QPainter>
#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>

namespace {

// The first index whose x is not below value (x ascending).
std::size_t firstNotBelow(const SeriesView<double> &x, std::size_t count, double value)
{
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (x[middle] < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Each run of points in one pixel column as its first, least, greatest and last: nothing that
// column shows is lost, and a column costs at most four points to draw. A gap (a y that is not a
// number) ends a run and is kept once.
QPolygonF compacted(const QPolygonF &points)
{
    QPolygonF kept;
    int start = 0;
    while (start < points.size()) {
        if (std::isnan(points[start].y())) {
            if (!kept.isEmpty() && !std::isnan(kept.last().y()))
                kept << points[start];
            ++start;
            continue;
        }
        const double column = std::floor(points[start].x());
        int end = start;
        QPointF least = points[start], greatest = points[start];
        while (end + 1 < points.size() && !std::isnan(points[end + 1].y()) &&
               std::floor(points[end + 1].x()) == column) {
            ++end;
            if (points[end].y() < least.y())
                least = points[end];
            if (points[end].y() > greatest.y())
                greatest = points[end];
        }
        kept << points[start];
        if (end - start >= 2)
            kept << least << greatest;
        if (end > start)
            kept << points[end];
        start = end + 1;
    }
    return kept;
}

class Outliner
{
public:
    Outliner(const SeriesPlotData &data, std::size_t count, const QwtScaleMap &xMap, const QwtScaleMap &yMap)
        : m_data(data), m_summary(data.summary()), m_count(count), m_xMap(xMap), m_yMap(yMap)
    {}

    QPolygonF trace(std::size_t first, std::size_t last)
    {
        m_first = first;
        m_last = last;
        const std::size_t top = m_summary.levels() - 1;
        const std::size_t topWidth = SeriesSummary::kLeaf << top;
        for (std::size_t node = 0; node * topWidth < m_count; ++node)
            visit(top, node);
        return compacted(m_points);
    }

private:
    double column(std::size_t i) const { return m_xMap.transform(m_data.x()[i]); }
    void point(std::size_t i)
    {
        const QPointF sample = m_data.sample(i);
        m_points << QPointF(m_xMap.transform(sample.x()), m_yMap.transform(sample.y()));
    }

    void visit(std::size_t level, std::size_t node)
    {
        const std::size_t width = SeriesSummary::kLeaf << level;
        const std::size_t start = node * width;
        const std::size_t end = start + width - 1; // the node's last point, present or to come
        if (start > m_last || end < m_first)
            return;
        // Whole when every point of the node is drawn and none is newer than this snapshot.
        const bool whole = start >= m_first && end <= m_last && end < m_count;
        if (whole && std::floor(column(end)) == std::floor(column(start))) { // one pixel column
            const auto [least, greatest] = m_summary.extremes(level, node);
            const double x = column(start);
            point(start);
            if (!std::isnan(least)) // a node of gaps only has no extremes
                m_points << QPointF(x, m_yMap.transform(least * m_data.yScale()))
                         << QPointF(x, m_yMap.transform(greatest * m_data.yScale()));
            point(end);
            return;
        }
        if (level == 0) {
            for (std::size_t i = std::max(start, m_first); i <= std::min(end, m_last); ++i)
                point(i);
            return;
        }
        visit(level - 1, 2 * node);
        visit(level - 1, 2 * node + 1);
    }

    const SeriesPlotData &m_data;
    const SeriesSummary &m_summary;
    std::size_t m_count;
    const QwtScaleMap &m_xMap;
    const QwtScaleMap &m_yMap;
    std::size_t m_first = 0;
    std::size_t m_last = 0;
    QPolygonF m_points;
};

} // namespace

QPolygonF SummarisedCurve::outline(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from, int to) const
{
    return outlined(xMap, yMap, from, to).points;
}

SummarisedCurve::Outline SummarisedCurve::outlined(const QwtScaleMap &xMap, const QwtScaleMap &yMap, int from,
                                                   int to) const
{
    const auto *series = dynamic_cast<const SeriesPlotData *>(data());
    if (!series || !series->summary().ascending() || series->summary().levels() == 0)
        return {};
    const std::size_t count = std::min(series->size(), series->summary().size());
    if (count == 0)
        return {};
    const std::size_t last = to < 0 ? count - 1 : std::min<std::size_t>(std::size_t(to), count - 1);
    // The points in view, with one more on each side for the lines that leave it.
    const std::size_t inView = firstNotBelow(series->x(), count, std::min(xMap.s1(), xMap.s2()));
    const std::size_t pastView =
        firstNotBelow(series->x(), count, std::nextafter(std::max(xMap.s1(), xMap.s2()), INFINITY));
    const std::size_t first = std::max<std::size_t>(std::size_t(std::max(from, 0)), inView > 0 ? inView - 1 : 0);
    const std::size_t end = std::min(last, pastView);
    if (first > end)
        return {};
    const auto number = [&](std::size_t i) { return !std::isnan(series->y()[i]); };
    return {Outliner(*series, count, xMap, yMap).trace(first, end), first > 0 && number(first) && number(first - 1),
            end + 1 < count && number(end) && number(end + 1)};
}

void SummarisedCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                                 const QRectF &canvasRect, int from, int to) const
{
    const Outline drawn =
        style() == QwtPlotCurve::Lines && pen().style() == Qt::SolidLine ? outlined(xMap, yMap, from, to) : Outline();
    const QPolygonF &points = drawn.points;
    if (points.isEmpty()) {
        QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // A segment within a pixel column or two is filled as the box it covers, without hints (the
    // older high-quality hint the canvas may carry alone sends every fill down a path thirty times
    // slower). Longer segments are stroked with the pen one by one: the stroke of a joined line
    // grows with the square of its length where noise zigzags it across the plot (a few hundred
    // points took a third of a second), its segments alone a hundredth of that. A point between
    // gaps, or alone, is a dot.
    const double width = std::max(1.0, pen().widthF());
    const QPainter::RenderHints hints = painter->renderHints();
    painter->save();
    painter->setRenderHints(hints, false);
    QVector<QLineF> strokes;
    QVector<QPointF> dots;
    const auto gap = [&](int i) {
        if (i < 0)
            return !drawn.joinedBefore;
        return i >= points.size() ? !drawn.joinedAfter : std::isnan(points[i].y());
    };
    for (int i = 0; i < points.size(); ++i) {
        if (gap(i))
            continue;
        if (gap(i - 1) && gap(i + 1))
            dots << points[i];
        if (i + 1 == points.size() || gap(i + 1))
            continue;
        const QPointF a = points[i], b = points[i + 1];
        if (std::fabs(b.x() - a.x()) > 1.5) {
            strokes << QLineF(a, b);
            continue;
        }
        painter->fillRect(QRectF(std::min(a.x(), b.x()) - width / 2, std::min(a.y(), b.y()) - width / 2,
                                 std::fabs(b.x() - a.x()) + width, std::fabs(b.y() - a.y()) + width),
                          pen().color());
    }
    painter->setRenderHint(QPainter::Antialiasing, testRenderHint(QwtPlotItem::RenderAntialiased));
    painter->setPen(pen());
    painter->drawLines(strokes);
    painter->setBrush(pen().color());
    for (const QPointF &dot : dots)
        painter->drawEllipse(dot, 1.5 * width, 1.5 * width);
    painter->restore();
}
