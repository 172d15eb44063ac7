/*
 * Scans the series once at construction to fix the bounding rectangle, then answers Qwt from the
 * stored snapshots.
 */
#include "plots/MagnitudePlotData.h"

#include <algorithm>
#include <cmath>

MagnitudePlotData::MagnitudePlotData(SeriesView<double> x, SeriesView<double> y, double yScale)
    : m_x(std::move(x)), m_y(std::move(y)), m_yScale(yScale)
{
    bool any = false;
    double left = 0, right = 0, top = 0, bottom = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        const double magnitude = std::fabs(m_y[i]) * m_yScale;
        // Written as a negated test so that a y that is not a number is skipped too: comparisons
        // with it are false.
        if (!(magnitude > 0) || !std::isfinite(magnitude))
            continue;
        left = any ? std::min(left, m_x[i]) : m_x[i];
        right = any ? std::max(right, m_x[i]) : m_x[i];
        // Readings of 0, -0.002 and 0.005 at yScale 1000 give top 2 and bottom 5.
        top = any ? std::min(top, magnitude) : magnitude;
        bottom = any ? std::max(bottom, magnitude) : magnitude;
        any = true;
    }
    d_boundingRect = any ? QRectF(left, top, right - left, bottom - top) : QRectF(1.0, 1.0, -2.0, -2.0);
}

size_t MagnitudePlotData::size() const { return std::min(m_x.size(), m_y.size()); }

QPointF MagnitudePlotData::sample(size_t i) const { return QPointF(m_x[i], std::fabs(m_y[i]) * m_yScale); }

QRectF MagnitudePlotData::boundingRect() const { return d_boundingRect; }
