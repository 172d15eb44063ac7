#pragma once

#include "plots/CurvePlot.h"

#include <QVector>

// The PCE of lifetime devices over the hours since their runs began, each over its own starting
// PCE, on one plot: each device in a colour of its own (8 in turn), a reverse sweep dashed; where
// a device's T80 and TS80 fell, a mark in its colour (a disc and a triangle, keyed in the legend).
class NormalisedPcePlot : public CurvePlot
{
    Q_OBJECT
public:
    enum class Mark { T80, TS80 };

    explicit NormalisedPcePlot(QWidget *parent = nullptr);

    // Adds a device's trace; the first of a colour names it in the legend.
    void addTrace(const QString &name, int colour, bool reverse, const QVector<double> &hours,
                  const QVector<double> &normalised);
    // Marks a fall at (hours, normalised PCE) in the colour's.
    void addMark(Mark mark, int colour, double hours, double level);

private:
    void showKey(Mark mark);

    QVector<int> m_named;
    bool m_keyed[2] = {false, false};
};
