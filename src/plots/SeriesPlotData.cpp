#include "plots/SeriesPlotData.h"

#include <algorithm>

SeriesPlotData::SeriesPlotData(SeriesView<double> x, SeriesView<double> y, const SeriesPlotData *previous,
                               double yScale)
    : m_x(std::move(x)), m_y(std::move(y)), m_yScale(yScale)
{
    std::size_t from = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
    const bool continues = previous && previous->size() <= size() && previous->m_summary->size() <= size();
    m_summary = continues ? previous->m_summary : std::make_shared<SeriesSummary>();
    m_summary->extend(m_x, m_y);
    if (continues && previous->size() > 0) {
        const QRectF known = previous->d_boundingRect;
        left = known.left();
        right = known.right();
        top = known.top();
        bottom = known.bottom();
        from = previous->size();
    } else if (size() > 0) {
        left = right = m_x[0];
        top = bottom = m_y[0] * m_yScale;
    }
    for (std::size_t i = from; i < size(); ++i) {
        left = std::min(left, m_x[i]);
        right = std::max(right, m_x[i]);
        top = std::min(top, m_y[i] * m_yScale);
        bottom = std::max(bottom, m_y[i] * m_yScale);
    }
    d_boundingRect = size() > 0 ? QRectF(left, top, right - left, bottom - top) : QRectF(1.0, 1.0, -2.0, -2.0);
}

size_t SeriesPlotData::size() const { return std::min(m_x.size(), m_y.size()); }

QPointF SeriesPlotData::sample(size_t i) const { return QPointF(m_x[i], m_y[i] * m_yScale); }

QRectF SeriesPlotData::boundingRect() const { return d_boundingRect; }
