#pragma once

#include "storage/CatalogueEntry.h"
#include "storage/CatalogueLocation.h"
#include "storage/ResultsSchema.h"

#include <QSqlDatabase>

#include <optional>
#include <stdexcept>

class QSqlQuery;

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

    // Connects (the connection named after this thread and name) and brings the tables up to
    // version; throws Error when it cannot.
    ResultsCatalogue(const CatalogueLocation &location, const QString &name, int version = ResultsSchema::kVersion);
    ~ResultsCatalogue();
    ResultsCatalogue(const ResultsCatalogue &) = delete;
    ResultsCatalogue &operator=(const ResultsCatalogue &) = delete;

    int version();
    // Writes the entry; throws Error, leaving the catalogue as it was.
    void write(const CatalogueEntry &entry);
    // The run as stored: its row, sweeps (with fits and curves, in cycle, pixel and direction
    // order), crossings and stabilised pixels; nothing when no run has that key.
    std::optional<CatalogueEntry> read(const QString &host, const QString &tab, const QDateTime &started);
    // The key text of a start time: UTC to the second.
    static QString timeText(const QDateTime &at);

private:
    ResultsSchema::Dialect dialect() const;
    void migrate(int version);
    // A statement prepared on the connection; throws Error when it cannot be.
    QSqlQuery prepared(const QString &statement);
    // Runs it; throws Error with what failed.
    void run(QSqlQuery &query);
    qint64 runId(const CatalogueEntry::Run &run);
    void writeSweep(qint64 run, const CatalogueEntry::Sweep &sweep);
    [[noreturn]] void fail(const QString &what, const QString &reason);

    QString m_connection;
    QSqlDatabase m_database;
};
