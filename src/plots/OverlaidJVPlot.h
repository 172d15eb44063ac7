#pragma once

#include "plots/CurvePlot.h"

#include <QVector>

// The J-V curves of devices from different runs on one plot: each device in a colour of its own
// (its index among the devices shown, 8 colours in turn), a reverse sweep dashed in its device's
// colour; a legend of the devices' names.
class OverlaidJVPlot : public CurvePlot
{
    Q_OBJECT
public:
    explicit OverlaidJVPlot(QWidget *parent = nullptr);

    // Adds a curve of voltages (V) and current densities (A/cm^2); the first of a colour names it
    // in the legend.
    void addCurve(const QString &name, int colour, bool reverse, const QVector<double> &voltage,
                  const QVector<double> &currentDensity);

private:
    QVector<int> m_named; // the colours with a legend entry
};
