#pragma once

#include "core/GrowingSeries.h"
#include "plots/SeriesSummary.h"

#include <qwt_series_data.h>

// Curve samples read straight from two series snapshots: handing a growing sweep to a curve costs
// O(1) per new point however many points it has, its bounding rectangle included, which extends
// the one of the previous snapshot of the same series. y is shown multiplied by a positive yScale
// (a display unit: A.cm-2 read, mA.cm-2 drawn). The y extremes summary grows with the snapshots
// in the same way (user-interface thread). A y that is not a number is a gap in the curve.
class SeriesPlotData : public QwtSeriesData<QPointF>
{
public:
    // previous: the data the curve showed before, a shorter snapshot of the same series, or null.
    SeriesPlotData(SeriesView<double> x, SeriesView<double> y, const SeriesPlotData *previous = nullptr,
                   double yScale = 1.0);

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

    const SeriesView<double> &x() const { return m_x; }
    const SeriesView<double> &y() const { return m_y; }
    double yScale() const { return m_yScale; }
    // Shared with the next snapshots of the series, so it may hold more points than this one.
    const SeriesSummary &summary() const { return *m_summary; }

private:
    SeriesView<double> m_x;
    SeriesView<double> m_y;
    double m_yScale;
    std::shared_ptr<SeriesSummary> m_summary;
};
