#pragma once

#include "core/GrowingSeries.h"
#include "plots/KavrinPlots.h"
#include "plots/PlotTools.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

class QwtPlotCurve;

// A tab's main plot: pixel curves coloured by the pixel colour rule, a legend, and under the plot
// its tools on the left and a cursor read-out in SI form on the right. Redraws at most once a frame.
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
    int pixel_total = 0;
    int current_pixel = -1;
    QwtPlotCurve *active_curve = nullptr;

    // Removes every curve and legend entry; the next curves share pixel_total hues.
    void resetPlot(int pixelTotal);
    // Back to automatic ranging.
    void resetView();
    void updateLabels(const QList<double> &position);
    QList<QwtPlotCurve *> curves() const;

protected:
    // xName "Voltage" or "Time", xUnit "V" or "s"; the y axis is current density, drawn in
    // densityUnit, which is densityScale times A.cm-2 (the read-out names its own prefix).
    // startingRange: the axes while there are no data, in drawn units; name: the export's file name.
    CurvePlot(const QString &xName, const QString &xUnit, const QString &densityUnit, double densityScale,
              const QRectF &startingRange, const QString &name, QWidget *parent);

    // What the y axis shows: its name, its drawn unit (densityScale times the read-out's) and the
    // read-out's unit; current density until changed.
    void setQuantity(const QString &name, const QString &drawnUnit, const QString &readoutUnit);
    // A new, empty curve that becomes the active one; in the legend when it is a forward curve.
    void startCurve(const QString &name, const QPen &pen, bool inLegend);
    // Shows a snapshot of the active curve's series on it.
    void showOnActiveCurve(const SeriesView<double> &x, const SeriesView<double> &y);

private:
    // Replots now when the last replot is a frame old, else once the frame is over.
    void scheduleReplot();
    void replotNow();

    QString m_xUnit;
    double m_densityScale;
    QLabel *m_yName;
    QString m_readoutUnit;
    QTimer m_replot;
    QElapsedTimer m_sinceReplot;
    qint64 m_lastReplotMs = 0;
};
