#pragma once

#include "presenters/ResultsViewInterface.h"
#include "storage/CatalogueLocation.h"
#include "storage/CutterSlot.h"
#include "storage/ResultsCatalogue.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

// The Results tab: searches the catalogue off the window's thread (a newer search replaces an
// older one's answer), groups the devices by a label pattern and sums up a chosen figure per group.
class ResultsPresenter : public QObject
{
    Q_OBJECT
public:
    ResultsPresenter(ResultsViewInterface &view, CatalogueLocation location, QObject *parent = nullptr);
    ~ResultsPresenter() override;

    // At most this many runs a search, the newest: a table a person can read, quick to draw.
    static constexpr int kRunsShown = 2000;

    // Searches with the view's filter; the devices are shown when the answer comes.
    void search();
    // Reads and shows the curves and lifetime traces of the devices in those rows of the table;
    // a newer selection replaces an older one's answer.
    void select(const QVector<int> &rows);
    // Groups by the pattern (a regular expression; its first capture names the group); an invalid
    // pattern is said and the grouping kept.
    void groupBy(const QString &pattern);
    // The figure the groups sum up: one of ResultsCatalogue::figureHeaders().
    void showFigure(const QString &figure);
    // Writes the table as the view shows it to a CSV file, and says where or why not.
    void exportTable(const QString &path);
    const QVector<ResultsDevice> &devices() const { return m_devices; }

signals:
    // A search's devices are shown (or its failure said).
    void searched();
    // A selection's plots are shown (or its failure said).
    void selected();

private:
    // Runs work on the presenter's own thread with a connection of its own, then done on the
    // window's thread with why the catalogue failed (empty when it did not).
    void withCatalogue(const std::function<void(ResultsCatalogue &)> &work,
                       const std::function<void(const QString &)> &done);
    // A search's devices, grouped by the pattern of its start, and how many runs they are of.
    struct Found
    {
        QVector<ResultsDevice> devices;
        int runs = 0;
        QRegularExpression pattern;
    };
    void take(quint64 search, const Found &found, const QString &failure);
    void regroup();

    ResultsViewInterface &m_view;
    CatalogueLocation m_location;
    QThreadPool m_searches;                        // one at a time, in order; waited for when the tab closes
    std::unique_ptr<ResultsCatalogue> m_catalogue; // m_searches' connection, used on its thread alone
    // The searches' connection, cut when the tab closes: a server that stopped answering never
    // holds the window.
    CutterSlot m_cutters;
    quint64 m_lastSearch = 0;
    quint64 m_lastSelection = 0;
    bool m_saidNoCurves = false; // that the catalogue keeps no curve of the selection
    QRegularExpression m_pattern{GroupStatistics::beforeLastBlank()};
    QString m_figure = QStringLiteral("PCE (%)");
    QVector<ResultsDevice> m_devices;
};
