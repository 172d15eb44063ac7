/*
 * Pairs two series into curve points by index, as many as the shorter one holds.
 */
#include "views/SeriesPlotData.h"

#include <algorithm>

SeriesPlotData::SeriesPlotData(SeriesView<double> x, SeriesView<double> y) : m_x(std::move(x)), m_y(std::move(y)) {}

size_t SeriesPlotData::size() const { return std::min(m_x.size(), m_y.size()); }

QPointF SeriesPlotData::sample(size_t i) const { return QPointF(m_x[i], m_y[i]); }

QRectF SeriesPlotData::boundingRect() const
{
    // A negative width, Qwt's initial value, means not yet computed.
    if (d_boundingRect.width() < 0.0)
        d_boundingRect = qwtBoundingRect(*this);
    return d_boundingRect;
}
