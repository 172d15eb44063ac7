#pragma once

#include "models/GrowingSeries.h"

#include <qwt_series_data.h>

// Curve samples read straight from two series snapshots: handing a growing sweep to a curve costs
// O(1), however many points it has. The bounding rectangle is computed once per snapshot.
class SeriesPlotData : public QwtSeriesData<QPointF>
{
public:
    SeriesPlotData(SeriesView<double> x, SeriesView<double> y);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

private:
    SeriesView<double> m_x;
    SeriesView<double> m_y;
};
