#pragma once

#include <QMap>
#include <QString>

#include <optional>

class QSqlDatabase;

// Where the results catalogue lives, as a station's setting (or PHOTREL_RESULTS_DATABASE) names it:
//   empty, or "sqlite"           the station's own SQLite file in the program's data folder
//   "sqlite:PATH"                an SQLite file at PATH
//   "postgresql:KEYWORDS"        a PostgreSQL server, in libpq's keyword=value form (host, port,
//                                dbname, user, sslmode, ...; a value with spaces in single quotes).
// What a PostgreSQL location leaves out comes from PostgreSQL's environment (PGHOST, PGUSER, ...)
// and the password always from its password file or PGPASSWORD: a location that holds one is
// refused, so it is never stored in a setting or shown.
class CatalogueLocation
{
public:
    enum class Kind { SQLite, PostgreSQL };

    // The station's setting (Qt's settings store) that names its catalogue.
    static inline const QString kStationSetting = QStringLiteral("Results/database");

    // The location the text names, or why it names none.
    static std::optional<CatalogueLocation> parse(const QString &text, QString *why = nullptr);
    // The text that names the station's catalogue: PHOTREL_RESULTS_DATABASE when set, else its
    // setting in Qt's settings store.
    static QString stationSetting();

    Kind kind() const { return m_kind; }
    // "the SQLite file /home/lab/.../Results.sqlite", "the PostgreSQL database photrel on
    // db.lab:5432 as station3": for messages.
    QString description() const;
    // A connection of this name on the calling thread (a thread uses only its own), not yet open;
    // a wait for a server is bounded (10 s unless the location sets connect_timeout).
    QSqlDatabase connection(const QString &name) const;

private:
    Kind m_kind = Kind::SQLite;
    QString m_path;                    // SQLite
    bool m_stationOwn = false;         // the station's own file, in the data folder
    QMap<QString, QString> m_keywords; // PostgreSQL
};
