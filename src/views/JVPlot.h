#pragma once

#include "models/Records.h"
#include "util/KavrinPlots.h"

#include <QGroupBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QTimer>

class QwtPlotCurve;

// The J-V plot: one curve per sweep (forward solid, reverse dashed in its pixel's hue), a legend
// of the forward sweeps, and the cursor read-out in SI form. Redraws at most at screen rate.
class JVPlot : public QGroupBox
{
    Q_OBJECT
public:
    explicit JVPlot(QWidget *parent = nullptr);

    SingleYPlot *graph_jv;
    PlotLegend jv_legend;
    QLabel *voltage_value;
    QLabel *voltage_unit;
    QLabel *current_value;
    QLabel *current_unit;
    int pixel_total = 0;
    int current_pixel = -1;
    QwtPlotCurve *active_curve = nullptr;

    // Removes every curve and legend entry; the next curves share pixel_total hues.
    void resetPlot(int pixelTotal);
    void addCurve(const QString &pixelText);
    // Shows the whole sweep so far on the active curve.
    void updatePlot(const SweepData &sweep);
    // Back to automatic ranging.
    void resetView();
    void updateLabels(const QList<double> &position);

    QList<QwtPlotCurve *> curves() const;

private:
    // Replots now when the last replot is a frame old, else once the frame is over.
    void scheduleReplot();
    void replotNow();

    QTimer m_replot;
    QElapsedTimer m_sinceReplot;
};
