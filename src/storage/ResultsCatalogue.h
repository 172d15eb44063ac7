#pragma once

#include "storage/CatalogueEntry.h"
#include "storage/CatalogueLocation.h"
#include "storage/ConnectionCutter.h"
#include "storage/ResultsSchema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

// The results catalogue through one connection, on the thread that opened it. Every statement is
// prepared with bound values; every entry is written in one transaction, whole or not at all, so
// several stations may write to one server at once.
class ResultsCatalogue
{
public:
    // Why the catalogue could not be reached or written: the database's own words.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // What a search asks for; a part left empty matches every run.
    struct Filter
    {
        QString label;                  // text anywhere in the label, of any case
        std::optional<QDateTime> since; // started then or later
        std::optional<QDateTime> until; // started before
        QString tab;
        QString host;
        int limit = 0; // the newest this many; 0: all
    };

    // A run as a list shows it.
    struct RunRow
    {
        qint64 id = 0; // the catalogue's own number of the run
        QString uuid;  // the run's id (RunId)
        QString tab;
        QString host;
        QDateTime started;
        std::optional<QDateTime> ended;
        QString label;
        QString folder;
    };

    // One sweep's figures, or one stabilised pixel's: the values under figureHeaders(), undefined
    // where the row has none.
    struct FigureRow
    {
        RunRow run;
        int cycle = 0;
        SweepId id; // a stabilised pixel: its forward sweep
        QVector<std::optional<double>> values;
        std::optional<bool> stabilised; // a stabilised pixel's: whether its output settled
        std::optional<qint64> readings; // and how many readings its file holds
    };

    // Connects (the connection named after this thread and name) and brings the tables up to
    // version; throws Error when it cannot. cutter, when given, is the one its connection takes
    // (so that another thread can cut it as it opens).
    ResultsCatalogue(const CatalogueLocation &location, const QString &name, int version = ResultsSchema::kVersion,
                     std::shared_ptr<ConnectionCutter> cutter = nullptr);
    ~ResultsCatalogue();
    ResultsCatalogue(const ResultsCatalogue &) = delete;
    ResultsCatalogue &operator=(const ResultsCatalogue &) = delete;

    // The longest a write (or the tables' upgrade as the catalogue opens) may wait on a server
    // before its connection is cut: beyond the server's own statement timeout, for a server that
    // stops answering altogether.
    static constexpr std::chrono::milliseconds kWriteBound{45000};

    int version();
    // Whether the connection still answers: one a server closed (restarted since) does not.
    bool answers();
    // Writes the entry; throws Error, leaving the catalogue as it was.
    void write(const CatalogueEntry &entry);
    // The run of that id as stored: its row, sweeps (with fits and curves, in cycle, pixel and
    // direction order), crossings and stabilised pixels; nothing when there is no such run.
    std::optional<CatalogueEntry> read(const QString &runId);
    bool contains(const QString &runId);
    // The runs that match, newest first.
    QVector<RunRow> runs(const Filter &filter);
    // Which of a lifetime run's cycles: all, or the first alone (a device's starting figures).
    enum class Cycles { All, First };
    // The figures of the runs that match, oldest run first, a run's sweeps by cycle, pixel and
    // direction and then its stabilised pixels; handed to take one row at a time.
    void figures(const Filter &filter, const std::function<void(const FigureRow &)> &take, Cycles cycles = Cycles::All);
    // The figures of the runs that match with Cycles::First, as one list, newest run first: what the
    // Results tab shows, read from the figures each run keeps packed (DeviceFigures).
    QVector<FigureRow> devices(const Filter &filter);
    // Whether the database's plan of figures() reads every sweep of the catalogue rather than those
    // of the runs chosen (a benchmark's question: such a plan slows with the catalogue's size).
    bool readsSweepsWhole(const Filter &filter, Cycles cycles);
    // The names and units of FigureRow::values.
    static QStringList figureHeaders();
    // The key text of a start time: UTC to the second.
    static QString timeText(const QDateTime &at);

private:
    ResultsSchema::Dialect dialect() const;
    void migrate(int version);
    // PostgreSQL: for the rest of the transaction, acts as the role that owns the database when
    // this station's role is one of its members.
    void actAsTheLab();
    // Gives every run of a catalogue before version 4 the id its files, or its old key, give it.
    void nameRuns();
    // A statement prepared on the connection; throws Error when it cannot be.
    QSqlQuery prepared(const QString &statement);
    // A statement of the writes, prepared once on the connection (a lifetime run writes thousands
    // of sweeps, a server answers each preparation over the network); a select is finished after use,
    // so that it holds no read of the database between writes.
    QSqlQuery &reused(const QString &statement);
    // Runs it; throws Error with what failed.
    void run(QSqlQuery &query);
    qint64 runId(const CatalogueEntry::Run &run);
    void writeSweep(qint64 run, const CatalogueEntry::Sweep &sweep);
    [[noreturn]] void fail(const QString &what, const QString &reason);
    // The runs that match, newest first, run: the columns runRow() reads and the uuid, then those
    // more adds with its FROM clause (by default runs r alone).
    QSqlQuery matchingRuns(const Filter &filter, const QString &more = QString());
    // " AND ..." for each part of the filter that is set, with its values to bind in order.
    static QString conditions(const Filter &filter, QVariantList &values);
    // The select of the runs that match (runs r: r.id, r.started), with its values to bind in order.
    static QString chosenRuns(const Filter &filter, QVariantList &values);
    // The statement of the figures of the runs chosen selects, in figures()'s order.
    QString figuresStatement(const QString &chosen, Cycles cycles) const;
    // The figures of the runs chosen selects, each handed on with its run's catalogue id.
    void figuresOf(const QString &chosen, const QVariantList &values, Cycles cycles,
                   const std::function<void(qint64 run, FigureRow &row)> &take);
    // The run's figures with Cycles::First, without the run's own columns.
    QVector<FigureRow> firstFigures(qint64 run);
    // Keeps the run's devices, its first figures, packed as devices() reads them: every write of an
    // entry does, as does the step that brings a catalogue to the version that keeps them.
    void packDevices(qint64 run, const QVector<FigureRow> &rows);
    void packEveryRun();
    static RunRow runRow(const QSqlQuery &query, int first);

    QString m_connection;
    QSqlDatabase m_database;
    std::shared_ptr<ConnectionCutter> m_cutter;
    std::map<QString, QSqlQuery> m_reused; // whose elements stay where they are as it grows
};
