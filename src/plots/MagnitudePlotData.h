#pragma once

#include "core/GrowingSeries.h"

#include <qwt_series_data.h>

// A curve's samples for a logarithmic axis: |y| times a positive yScale, read from two series
// snapshots. Its bounding rectangle holds the points a log axis can show (|y| above zero), so a
// reading of exactly zero never stretches the axis to Qwt's smallest decade. For J-V curves, of a
// few hundred points: it is computed whole for each snapshot.
class MagnitudePlotData : public QwtSeriesData<QPointF>
{
public:
    MagnitudePlotData(SeriesView<double> x, SeriesView<double> y, double yScale);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    const SeriesView<double> &x() const { return m_x; }
    const SeriesView<double> &y() const { return m_y; }

private:
    SeriesView<double> m_x;
    SeriesView<double> m_y;
    double m_yScale;
};
