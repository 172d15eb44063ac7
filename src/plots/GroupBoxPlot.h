#pragma once

#include "core/GroupStatistics.h"
#include "plots/KavrinPlots.h"

#include <QString>
#include <QVector>

#include <optional>

class QwtPlotCurve;

// The spread of one figure over groups of devices: for each group a box from its lower to its
// upper quartile with the median across it, whiskers, every device's value as a point over the box
// (spread sideways so that equal values stay apart) and the group's champion ringed; the groups'
// names under their boxes.
class GroupBoxPlot : public SingleYPlot
{
    Q_OBJECT
public:
    struct Group
    {
        QString name;
        GroupStatistics::Box box;
        QVector<double> values;
        std::optional<double> champion; // the champion's value of the figure, where it has one
    };

    explicit GroupBoxPlot(QWidget *parent = nullptr);

    void showGroups(const QString &figure, const QString &unit, const QVector<Group> &groups);
    const QVector<Group> &groups() const { return m_groups; }
    // The groups side by side again, the figure's axis scaled to every value.
    void autoRange() override;

private:
    // One place for each group on the bottom axis, each with its name.
    void placeGroups();

    QVector<Group> m_groups;
    QwtPlotCurve *m_points;
    QwtPlotCurve *m_champions;
};
