#pragma once

#include "storage/CatalogueLocation.h"

#include <QTemporaryDir>

#include <optional>

// A results catalogue of a test's own, empty: an SQLite file in a folder of its own, or a new
// database on the PostgreSQL server scripts/test starts (PHOTREL_TEST_POSTGRES, libpq keywords),
// dropped again at the end.
class ScratchCatalogue
{
public:
    // Whether the database is there from the start, or only once make() is called (till then it
    // cannot be reached, as a server that is down).
    enum class Made { Now, Later };

    // kind: "SQLite" or "PostgreSQL"; a PostgreSQL one without a server is not usable(). owner:
    // the role that owns a PostgreSQL database (the server's own user when empty).
    explicit ScratchCatalogue(const QString &kind, Made made = Made::Now, const QString &owner = QString());
    ~ScratchCatalogue();
    ScratchCatalogue(const ScratchCatalogue &) = delete;
    ScratchCatalogue &operator=(const ScratchCatalogue &) = delete;

    bool usable() const { return m_location.has_value(); }
    // Why it is not usable.
    QString why() const { return m_why; }
    const CatalogueLocation &location() const { return *m_location; }
    // The text a setting or PHOTREL_RESULTS_DATABASE would hold for it.
    const QString &setting() const { return m_setting; }

    // Makes a database made Later reachable; true when it is.
    bool make();
    // The PostgreSQL database as another role of the server reaches it.
    CatalogueLocation locationAs(const QString &user) const;

    // The test rows "SQLite" and "PostgreSQL" of a column "kind".
    static void addRows();

private:
    QTemporaryDir m_folder;
    QString m_kind;
    QString m_database; // PostgreSQL: the database's name
    QString m_owner;
    bool m_made = false;
    QString m_setting;
    std::optional<CatalogueLocation> m_location;
    QString m_why;
};
