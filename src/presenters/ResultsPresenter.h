#pragma once

#include "core/GroupStatistics.h"
#include "storage/CatalogueLocation.h"
#include "storage/ResultsCatalogue.h"

#include <QObject>
#include <QThreadPool>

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

// What the Results tab's presenter asks of its view.
class ResultsViewInterface
{
public:
    virtual ~ResultsViewInterface() = default;
    // The search in the filter fields.
    virtual ResultsCatalogue::Filter filter() const = 0;
    virtual void showDevices(const QVector<ResultsDevice> &devices) = 0;
    virtual void showGroups(const QString &figure, const QVector<ResultsGroup> &groups) = 0;
    virtual void printMessage(const QString &text) = 0;
    virtual void printError(const QString &text) = 0;
};

// The Results tab: searches the catalogue off the window's thread (a newer search replaces an
// older one's answer), groups the devices by a label pattern and sums up a chosen figure per group.
class ResultsPresenter : public QObject
{
    Q_OBJECT
public:
    ResultsPresenter(ResultsViewInterface &view, CatalogueLocation location, QObject *parent = nullptr);
    ~ResultsPresenter() override;

    // Searches with the view's filter; the devices are shown when the answer comes.
    void search();
    // Groups by the pattern (a regular expression; its first capture names the group); an invalid
    // pattern is said and the grouping kept.
    void groupBy(const QString &pattern);
    // The figure the groups sum up: one of ResultsCatalogue::figureHeaders().
    void showFigure(const QString &figure);
    const QVector<ResultsDevice> &devices() const { return m_devices; }

signals:
    // A search's devices are shown (or its failure said).
    void searched();

private:
    void take(quint64 search, const QVector<ResultsCatalogue::FigureRow> &rows, const QString &failure);
    void regroup();

    ResultsViewInterface &m_view;
    CatalogueLocation m_location;
    QThreadPool m_searches; // one at a time, in order; waited for when the tab closes
    quint64 m_lastSearch = 0;
    QRegularExpression m_pattern{GroupStatistics::beforeLastBlank()};
    QString m_figure = QStringLiteral("PCE (%)");
    QVector<ResultsDevice> m_devices;
};
