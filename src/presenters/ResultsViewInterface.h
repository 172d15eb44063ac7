#pragma once

#include "core/GroupStatistics.h"
#include "storage/ResultsCatalogue.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// One device of the results table: a sweep of a run (a lifetime run's first cycle, a stabilised
// pixel) with its starting figures, and the group its label puts it in.
struct ResultsDevice
{
    ResultsCatalogue::FigureRow figures;
    QString group;
};

// A group's spread of the figure shown, and its champion: the device of the highest PCE.
struct ResultsGroup
{
    QString name;
    GroupStatistics::Box box;
    QVector<double> values;
    std::optional<int> champion; // the champion's row in the table
};

// A selected device's J-V curve as the catalogue keeps it. A run's pixel is one device: its
// forward and reverse curves share a colour (index from 0) and one name.
struct ResultsCurve
{
    QString name;
    int colour = 0;
    bool reverse = false;
    QVector<double> voltage;         // V
    QVector<double> current_density; // A/cm^2
};

// A selected lifetime device's PCE over its cycles, over the PCE its T80 falls from (its first
// valid cycle's): 0.8 is where T80 lies. Cycles left out are not on it.
struct ResultsTrace
{
    QString name;
    int colour = 0;
    bool reverse = false;
    QVector<double> hours; // since the run began
    QVector<double> normalised;
    std::optional<double> t80Hours;
    std::optional<double> ts80Hours;
    std::optional<double> ts80Level; // the normalised PCE at TS80: 80 % of the highest after burn-in
};

// What the Results tab's presenter asks of its view.
class ResultsViewInterface
{
public:
    virtual ~ResultsViewInterface() = default;
    // The search in the filter fields.
    virtual ResultsCatalogue::Filter filter() const = 0;
    virtual void showDevices(const QVector<ResultsDevice> &devices) = 0;
    virtual void showGroups(const QString &figure, const QVector<ResultsGroup> &groups) = 0;
    // The selected devices' curves and lifetime traces, in place of the last selection's.
    virtual void showCurves(const QVector<ResultsCurve> &curves) = 0;
    virtual void showTraces(const QVector<ResultsTrace> &traces) = 0;
    // The table as it is shown: its headers, then each row's texts, in its order.
    virtual QVector<QStringList> shownTable() const = 0;
    virtual void printMessage(const QString &text) = 0;
    virtual void printError(const QString &text) = 0;
};
