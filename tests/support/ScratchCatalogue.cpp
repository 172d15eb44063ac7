/*
 * Gives a test an empty catalogue of either kind behind one CatalogueLocation. The constructor
 * ends with either a location or a reason in m_why. For PostgreSQL it first probes the server and
 * then, unless the database is to be made later, creates it through make(). Statements for the
 * server itself go through onServer(), which opens and removes a named connection on each call.
 */
#include "ScratchCatalogue.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Runs a statement on the server's default database, outside any transaction.
QString onServer(const QString &statement)
{
    const auto location =
        CatalogueLocation::parse(QStringLiteral("postgresql:") + qEnvironmentVariable("PHOTREL_TEST_POSTGRES"));
    QString failure;
    {
        // The connection and its query live in this inner block because removeDatabase() wants
        // every object using the connection gone first.
        QSqlDatabase database = location->connection(QStringLiteral("scratch catalogue admin"));
        if (!database.open())
            failure = database.lastError().text();
        else if (QSqlQuery query(database); !query.exec(statement))
            failure = query.lastError().text();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scratch catalogue admin"));
    return failure;
}

} // namespace

ScratchCatalogue::ScratchCatalogue(const QString &kind, Made made, const QString &owner) : m_kind(kind), m_owner(owner)
{
    if (kind == QLatin1String("SQLite")) {
        // Made later: in a folder that is not there yet.
        m_setting =
            QStringLiteral("sqlite:") + m_folder.filePath(made == Made::Now ? QStringLiteral("Results.sqlite")
                                                                            : QStringLiteral("later/Results.sqlite"));
        m_location = CatalogueLocation::parse(m_setting);
        return;
    }
    const QString server = qEnvironmentVariable("PHOTREL_TEST_POSTGRES");
    if (server.isEmpty()) {
        m_why = QStringLiteral("no PostgreSQL server for tests (scripts/test starts one)");
        return;
    }
    static QAtomicInt databases;
    // The process id keeps test programs running side by side apart, and the counter does so for
    // the catalogues of one process: process 4242 gets photrel_test_4242_0, then
    // photrel_test_4242_1.
    m_database = QStringLiteral("photrel_test_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(databases.fetchAndAddRelaxed(1));
    // Probed for a database made Later too, so that a missing server is told apart from a database
    // that is merely not there yet.
    const QString failure = onServer(QStringLiteral("SELECT 1"));
    if (!failure.isEmpty()) {
        m_why = QStringLiteral("cannot reach the test server: ") + failure;
        return;
    }
    m_setting = QStringLiteral("postgresql:%1 dbname=%2").arg(server, m_database);
    m_location = CatalogueLocation::parse(m_setting);
    // Dropping the location makes usable() false, while m_why keeps the reason make() stored.
    if (made == Made::Now && !make())
        m_location.reset();
}

bool ScratchCatalogue::make()
{
    // Only the missing folder is made here, not the SQLite file.
    if (m_kind == QLatin1String("SQLite"))
        return QDir(m_folder.path()).mkpath(QStringLiteral("later"));
    const QString failure =
        onServer(QStringLiteral("CREATE DATABASE %1%2")
                     .arg(m_database, m_owner.isEmpty() ? QString() : QStringLiteral(" OWNER ") + m_owner));
    m_made = failure.isEmpty();
    if (!m_made)
        m_why = QStringLiteral("cannot make a database on the test server: ") + failure;
    return m_made;
}

CatalogueLocation ScratchCatalogue::locationAs(const QString &user) const
{
    return *CatalogueLocation::parse(m_setting + QStringLiteral(" user=") + user);
}

ScratchCatalogue::~ScratchCatalogue()
{
    // m_made is set for PostgreSQL only; an SQLite catalogue goes with its QTemporaryDir. FORCE
    // ends sessions still connected, which would otherwise make the drop fail.
    if (m_made)
        onServer(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database));
}

void ScratchCatalogue::addRows()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("SQLite") << QStringLiteral("SQLite");
    QTest::newRow("PostgreSQL") << QStringLiteral("PostgreSQL");
}
