#pragma once

#include "core/DisplayUnits.h"
#include "core/GrowingSeries.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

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
    QwtPlotCurve *active_curve = nullptr;

    // Removes every curve and legend entry.
    void resetPlot();
    // Back to automatic ranging.
    void resetView();
    void updateLabels(const QList<double> &position);
    QList<QwtPlotCurve *> curves() const;

protected:
    // xName "Voltage" or "Time" in its display unit x; the y axis shows yName in y, its values
    // given in the stored unit (A/cm^2) and drawn in y's. startingRange: the axes while there are
    // no data, in drawn units; name: the export's file name.
    CurvePlot(const QString &xName, const DisplayQuantity &x, const QString &yName, const DisplayQuantity &y,
              const QRectF &startingRange, const QString &name, QWidget *parent);

    // What the y axis shows from now on: its name and display unit.
    void setQuantity(const QString &name, const DisplayQuantity &y);
    // A new, empty curve that becomes the active one; in the legend when it is a forward curve.
    void startCurve(const QString &name, const QPen &pen, bool inLegend);
    // Shows a snapshot of the active curve's series on it.
    void showOnActiveCurve(const SeriesView<double> &x, const SeriesView<double> &y);

private:
    // Replots now when the last replot is a frame old, else once the frame is over.
    void scheduleReplot();
    void replotNow();

    DisplayQuantity m_x;
    DisplayQuantity m_y;
    QLabel *m_yName;
    QTimer m_replot;
    QElapsedTimer m_sinceReplot;
    qint64 m_lastReplotMs = 0;
};
