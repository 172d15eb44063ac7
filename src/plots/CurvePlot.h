#pragma once

#include "core/DisplayUnits.h"
#include "core/GrowingSeries.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <qwt_series_data.h>

class QCheckBox;
class QGridLayout;
class QwtPlotCurve;

// A tab's main plot: pixel curves coloured by the pixel colour rule, a legend, and under the plot
// its tools on the left and a cursor read-out in the axes' display units on the right. Redraws at most once a frame.
class CurvePlot : public QGroupBox
{
    Q_OBJECT
public:
    SingleYPlot *graph;
    PlotLegend legend;
    QLabel *x_value;
    QLabel *x_unit;
    QLabel *y_value;
    QLabel *y_unit;
    PlotTools *tools;
    QCheckBox *log_magnitude = nullptr; // "log |J|", on plots that offer it
    QwtPlotCurve *active_curve = nullptr;

    // Removes every curve and legend entry.
    virtual void resetPlot();
    // Back to automatic ranging.
    void resetView();
    void updateLabels(const QList<double> &position);
    // The y axis logarithmic, showing each curve's magnitude (dark currents span decades), or
    // linear and signed again.
    void setLogMagnitude(bool on);
    QList<QwtPlotCurve *> curves() const;
    // A whole curve of one of several devices, in its device's colour (colour: the device's index,
    // 8 colours in turn), dashed when reverse; the first curve of a colour names its device in the
    // legend.
    void addDeviceCurve(const QString &name, int colour, bool reverse, const QVector<double> &x,
                        const QVector<double> &y);

protected:
    // xName "Voltage" or "Time" in its display unit x; the y axis shows yName in y, its values
    // given in the stored unit (A/cm^2) and drawn in y's. startingRange: the axes while there are
    // no data, in drawn units; name: the export's file name.
    CurvePlot(const QString &xName, const DisplayQuantity &x, const QString &yName, const DisplayQuantity &y,
              const QRectF &startingRange, const QString &name, QWidget *parent);

    // What the y axis shows from now on: its name and display unit.
    void setQuantity(const QString &name, const DisplayQuantity &y);
    // Adds the "log |J|" choice beside the tools.
    void offerLogMagnitude();
    // A new, empty curve that becomes the active one; in the legend when it is a forward curve.
    void startCurve(const QString &name, const QPen &pen, bool inLegend);
    // The samples of a curve's series as the y axis shows them (signed, or magnitudes on a log
    // axis); previous: the curve's data until now, which a signed series grows from.
    QwtSeriesData<QPointF> *plotData(const SeriesView<double> &x, const SeriesView<double> &y,
                                     const QwtSeriesData<QPointF> *previous) const;
    // Shows a snapshot of the active curve's series on it.
    void showOnActiveCurve(const SeriesView<double> &x, const SeriesView<double> &y);

private:
    // Replots now when the last replot is a frame old, else once the frame is over.
    void scheduleReplot();
    void replotNow();

    DisplayQuantity m_x;
    DisplayQuantity m_y;
    QString m_yTitle;
    QRectF m_startingRange;
    bool m_log = false;
    QLabel *m_yName;
    QGridLayout *m_bottom;
    QTimer m_replot;
    QElapsedTimer m_sinceReplot;
    qint64 m_lastReplotMs = 0;
    QVector<int> m_named; // the device colours named in the legend
};
