/*
 * Presents two snapshots as Qwt samples, preparing the summary and the bounding rectangle at
 * construction. If the previous data is no longer than the new, both carry on from it and only the
 * added points are read; otherwise they start afresh.
 */
#include "plots/SeriesPlotData.h"

#include <algorithm>
#include <cmath>

SeriesPlotData::SeriesPlotData(SeriesView<double> x, SeriesView<double> y, const SeriesPlotData *previous,
                               double yScale)
    : m_x(std::move(x)), m_y(std::move(y)), m_yScale(yScale)
{
    std::size_t from = 0;
    // The shared summary may already run past the previous snapshot and cannot shrink, so its own
    // size is checked too.
    const bool continues = previous && previous->size() <= size() && previous->m_summary->size() <= size();
    m_summary = continues ? previous->m_summary : std::make_shared<SeriesSummary>();
    m_summary->extend(m_x, m_y);
    d_boundingRect = QRectF(1.0, 1.0, -2.0, -2.0); // Qwt's "no data"
    if (continues && previous->size() > 0) {
        // This rectangle is already scaled, so the previous data must have used the same yScale.
        d_boundingRect = previous->d_boundingRect;
        from = previous->size();
    }
    // Points whose y is not a number are gaps: they widen nothing.
    for (std::size_t i = from; i < size(); ++i) {
        const double y = m_y[i] * m_yScale;
        if (std::isnan(y))
            continue;
        // A negative width means no point so far. The first one replaces the placeholder, whose
        // corner at 1, 1 would otherwise stretch the range.
        if (d_boundingRect.width() < 0) {
            d_boundingRect = QRectF(m_x[i], y, 0, 0);
            continue;
        }
        const double left = std::min(d_boundingRect.left(), m_x[i]);
        const double right = std::max(d_boundingRect.right(), m_x[i]);
        const double top = std::min(d_boundingRect.top(), y);
        const double bottom = std::max(d_boundingRect.bottom(), y);
        d_boundingRect = QRectF(left, top, right - left, bottom - top);
    }
}

size_t SeriesPlotData::size() const { return std::min(m_x.size(), m_y.size()); }

QPointF SeriesPlotData::sample(size_t i) const { return QPointF(m_x[i], m_y[i] * m_yScale); }

QRectF SeriesPlotData::boundingRect() const { return d_boundingRect; }
