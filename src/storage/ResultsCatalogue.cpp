/*
 * Keeps measurement runs and their results in a database, SQLite or PostgreSQL, and reads them
 * back whole or as rows of figures for a search. Opening a catalogue connects, sets up the
 * connection and brings the tables up to the version asked for, all before the constructor
 * returns. An entry is written in one transaction: its run first, then the rows that hang on the
 * run's id, and last a packed copy of its first-cycle figures. Searches choose runs by a filter,
 * then take figures from the tables or from that packed copy. The methods share one connection and
 * a set of prepared statements, both given up by the destructor.
 */
#include "storage/ResultsCatalogue.h"

#include "storage/DeviceFigures.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <optional>

namespace {

// A value that is not a number is stored as undefined (NULL), never as a number.
QVariant number(double value) { return std::isfinite(value) ? QVariant(value) : QVariant(QVariant::Double); }
// An absent value becomes a NULL that still has the type Double, just as a value that is not
// finite does.
QVariant number(const std::optional<double> &value) { return value ? number(*value) : QVariant(QVariant::Double); }
QVariant text(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(QVariant::String); }
QVariant integer(long long value) { return QVariant(value); }
// A text, empty rather than undefined when there is none (Qt binds a null string as NULL).
QVariant text(const QString &value) { return QVariant(value.isNull() ? QString(QLatin1String("")) : value); }

std::optional<double> optionalNumber(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}
double numberOrNan(const QVariant &value) { return value.isNull() ? std::nan("") : value.toDouble(); }

// Packs each number as eight bytes, lowest byte first, whatever the byte order of the machine, so
// that a catalogue can be shared. 1.0 has the bits 3FF0000000000000 and is stored as 00 00 00 00
// 00 00 F0 3F.
QByteArray doubles(const QVector<double> &values)
{
    QByteArray bytes(int(values.size() * sizeof(double)), Qt::Uninitialized);
    for (int i = 0; i < values.size(); ++i) {
        quint64 bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 8; ++b)
            bytes[i * 8 + b] = char((bits >> (8 * b)) & 0xff);
    }
    return bytes;
}

// The reverse of doubles(). The count is a whole-number division, so 20 bytes give two values and
// the last four bytes are ignored; an empty array gives no values.
QVector<double> fromDoubles(const QByteArray &bytes)
{
    QVector<double> values(bytes.size() / 8);
    for (int i = 0; i < values.size(); ++i) {
        quint64 bits = 0;
        for (int b = 0; b < 8; ++b)
            bits |= quint64(quint8(bytes[i * 8 + b])) << (8 * b);
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return values;
}

// The database's words for an error, or the driver's when the database gave none.
QString reasonOf(const QSqlError &error)
{
    const QString database = error.databaseText().simplified();
    const QString driver = error.driverText().simplified();
    if (database.isEmpty())
        return driver.isEmpty() ? QStringLiteral("no reason given") : driver;
    // The driver's words go in front of the database's, unless the database's text already
    // contains them, so that nothing is said twice.
    return driver.isEmpty() || database.contains(driver) ? database : driver + QStringLiteral(": ") + database;
}

// The socket of a PostgreSQL connection, -1 when it has none.
int socketOf(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    // The handle's type depends on the driver, and the cast below holds only for a PGconn pointer.
    // With SQLite the names differ and the answer is -1.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    // The variant holds the pointer itself, so constData() is the address of that pointer and has
    // to be followed once to reach the connection.
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

// One transaction: committed by commit(), rolled back when left before. SQLite takes the write
// lock at the start, so two writers wait for each other rather than fail half-way.
class Transaction
{
public:
    Transaction(QSqlDatabase &database, ResultsSchema::Dialect dialect) : m_database(database), m_dialect(dialect)
    {
        // SQLite's BEGIN IMMEDIATE has to be sent as a statement, since m_database.transaction()
        // sends a plain BEGIN, which takes no write lock until the first write. If this throws,
        // the destructor does not run, so nothing is rolled back that was not begun.
        if (!(m_dialect == ResultsSchema::Dialect::SQLite ? exec(QStringLiteral("BEGIN IMMEDIATE"))
                                                          : m_database.transaction()))
            throw ResultsCatalogue::Error(QStringLiteral("cannot begin a transaction: %1")
                                              .arg(m_reason.value_or(reasonOf(m_database.lastError())))
                                              .toStdString());
    }
    ~Transaction()
    {
        // The outcome of the rollback is dropped: this may run while another exception is on its
        // way, and a destructor must not throw a second one.
        if (m_open)
            m_dialect == ResultsSchema::Dialect::SQLite ? void(QSqlQuery(m_database).exec(QStringLiteral("ROLLBACK")))
                                                        : void(m_database.rollback());
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        if (!(m_dialect == ResultsSchema::Dialect::SQLite ? exec(QStringLiteral("COMMIT")) : m_database.commit()))
            throw ResultsCatalogue::Error(QStringLiteral("cannot commit: %1")
                                              .arg(m_reason.value_or(reasonOf(m_database.lastError())))
                                              .toStdString());
        // Reached only when the commit succeeded. After a failed commit m_open stays true and the
        // destructor rolls the transaction back.
        m_open = false;
    }

private:
    // Runs the statement; false, with its reason kept, when it fails.
    bool exec(const QString &statement)
    {
        QSqlQuery query(m_database);
        if (query.exec(statement))
            return true;
        m_reason = reasonOf(query.lastError());
        return false;
    }

    // Filled by exec() alone, so it explains SQLite's failures; for PostgreSQL it stays empty and
    // the messages fall back on the connection's last error.
    std::optional<QString> m_reason;
    // A reference, so the connection must outlive the transaction.
    QSqlDatabase &m_database;
    ResultsSchema::Dialect m_dialect;
    bool m_open = true;
};

} // namespace

// The thread's id is part of the connection's name because Qt ties a connection to the thread that
// made it; the same catalogue name used in two threads gives two connections. A constructor that
// throws gets no destructor call, so each failure path below closes and removes the connection
// itself.
ResultsCatalogue::ResultsCatalogue(const CatalogueLocation &location, const QString &name, int version,
                                   std::shared_ptr<ConnectionCutter> cutter)
    : m_connection(QStringLiteral("%1 %2").arg(name).arg(quintptr(QThread::currentThreadId()))),
      m_cutter(cutter ? std::move(cutter) : std::make_shared<ConnectionCutter>())
{
    m_database = location.connection(m_connection);
    if (!m_database.open()) {
        const QString reason = reasonOf(m_database.lastError());
        // The handle is emptied before the name is removed, since Qt takes a connection to be in
        // use while a QSqlDatabase still refers to it. The reason was copied out above, because it
        // goes with the handle.
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw Error(QStringLiteral("cannot open %1: %2").arg(location.description(), reason).toStdString());
    }
    // The socket exists only once the connection is open, so this cannot come earlier. For SQLite
    // the cutter is given -1.
    m_cutter->attach(socketOf(m_database));
    try {
        // Declared inside the try block, so it is destroyed before the handler below detaches the
        // cutter. It spans the connection settings and the whole migration.
        const CutterArmed armed(m_cutter.get(), kWriteBound);
        if (dialect() == ResultsSchema::Dialect::SQLite) {
            QSqlQuery pragmas(m_database);
            pragmas.exec(QStringLiteral("PRAGMA journal_mode = WAL")); // readers do not wait for a writer
            // SQLite keeps this setting for each connection and not in the file, so it has to be
            // made at every open.
            pragmas.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
            // The Results tab reads tens of thousands of devices again at each search: 64 MB of pages
            // kept between searches instead of SQLite's 2 MB.
            pragmas.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        } else {
            // The catalogue's searches go by index and take milliseconds: compiling one, which a
            // server may start on an estimate of the rows, takes longer than running it.
            QSqlQuery(m_database).exec(QStringLiteral("SET jit = off"));
        }
        // Runs inside the try block: a step that fails takes the connection down with it, and no
        // catalogue is left with half its setup.
        migrate(version);
    } catch (...) {
        m_cutter->detach();
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw;
    }
}

// The order matters: the cutter lets go of the socket, the kept statements are destroyed while
// their connection is still open, and the handle is emptied before its name is removed.
ResultsCatalogue::~ResultsCatalogue()
{
    m_cutter->detach(); // before the socket closes
    m_reused.clear();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

ResultsSchema::Dialect ResultsCatalogue::dialect() const
{
    // Any driver but QSQLITE is treated as PostgreSQL, so a third kind of database would be sent
    // PostgreSQL's statements.
    return m_database.driverName() == QLatin1String("QSQLITE") ? ResultsSchema::Dialect::SQLite
                                                               : ResultsSchema::Dialect::PostgreSQL;
}

// Always throws, and callers rely on that: the code after a call to it assumes that the failure
// did not happen. The reason is reduced to a single line.
void ResultsCatalogue::fail(const QString &what, const QString &reason)
{
    throw Error(QStringLiteral("%1: %2").arg(what, reason.simplified()).toStdString());
}

// Gives a statement ready for its values, or throws with the first 60 characters of its text.
QSqlQuery ResultsCatalogue::prepared(const QString &statement)
{
    QSqlQuery query(m_database);
    if (!query.prepare(statement))
        fail(QStringLiteral("cannot prepare \"%1\"").arg(statement.left(60)), reasonOf(query.lastError()));
    return query;
}

// Keeps each statement under its full text, so one that is used for every sweep is prepared once
// for the connection. Qt starts addBindValue() at the first placeholder again after each exec(),
// so callers bind every value anew and in order. If preparing throws, nothing is stored and the
// next call tries again.
QSqlQuery &ResultsCatalogue::reused(const QString &statement)
{
    auto found = m_reused.find(statement);
    if (found == m_reused.end())
        found = m_reused.emplace(statement, prepared(statement)).first;
    return found->second;
}

// Executes a statement whose values are already bound, and turns a failure into an exception, so
// callers need no check of their own.
void ResultsCatalogue::run(QSqlQuery &query)
{
    if (!query.exec())
        fail(QStringLiteral("\"%1\" failed").arg(query.lastQuery().left(60)), reasonOf(query.lastError()));
}

// 0 stands for a database without the version table and for a version table without a row;
// migrate() then starts at step 1.
int ResultsCatalogue::version()
{
    if (!m_database.tables().contains(QStringLiteral("catalogue_version")))
        return 0;
    QSqlQuery query = prepared(QStringLiteral("SELECT version FROM catalogue_version"));
    run(query);
    return query.next() ? query.value(0).toInt() : 0;
}

// Makes a round trip to the database and reports failure as false where most methods here throw,
// so it can be used to test a connection that may have gone.
bool ResultsCatalogue::answers() { return QSqlQuery(m_database).exec(QStringLiteral("SELECT 1")); }

void ResultsCatalogue::nameRuns()
{
    // The id each run would be given by its files (as an import gives it), or by its old key.
    QSqlQuery runs = prepared(QStringLiteral("SELECT id, tab, host, started, settings FROM runs"));
    // All runs are read into memory before the first update, so the table is not changed while a
    // query is still walking through it.
    run(runs);
    QVector<QPair<qint64, CatalogueEntry::Run>> found;
    while (runs.next()) {
        CatalogueEntry::Run r;
        r.tab = runs.value(1).toString();
        r.host = runs.value(2).toString();
        r.started = QDateTime::fromString(runs.value(3).toString(), Qt::ISODate);
        r.settings = runs.value(4).toString();
        found.append({runs.value(0).toLongLong(), r});
    }
    // Prepared once for all the runs: a lab's catalogue holds years of them.
    QSqlQuery files = prepared(QStringLiteral("SELECT name FROM run_files WHERE run_id = ?"));
    QSqlQuery name = prepared(
        QStringLiteral("UPDATE runs SET uuid = ?, pixel_area = ?, illumination = ?, scan_rate = ? WHERE id = ?"));
    for (auto &[id, r] : found) {
        // Binding by position replaces the value of the run before, which lets both statements
        // serve every run in turn.
        files.bindValue(0, id);
        run(files);
        while (files.next())
            r.files << files.value(0).toString();
        // Comes after the settings and files are filled in and before the values are gathered,
        // because nothing else here sets the pixel area, illumination and scan rate that the
        // update stores.
        r.describeFromSettings();
        const QVariant values[] = {CatalogueEntry::derivedId(r), number(r.pixel_area), number(r.illumination),
                                   number(r.scan_rate), id};
        for (int i = 0; i < 5; ++i)
            name.bindValue(i, values[i]);
        run(name);
    }
}

void ResultsCatalogue::actAsTheLab()
{
    // A lab gives each station a role of its own in a role that owns the database: the tables are
    // then made and upgraded as that role, so every station may write to them and upgrade them.
    QSqlQuery owner = prepared(QStringLiteral(
        "SELECT pg_get_userbyid(d.datdba), pg_has_role(current_user, d.datdba, 'MEMBER') AND"
        " pg_get_userbyid(d.datdba) <> current_user FROM pg_database d WHERE d.datname = current_database()"));
    run(owner);
    // The second column is true only for a role that is a member of the owning role without being
    // that role itself. For the others there is nothing to change.
    if (!owner.next() || !owner.value(1).toBool())
        return;
    // The last argument, true, limits the role to the current transaction: it ends at commit or
    // rollback. This method therefore has an effect only when called inside one, as migrate()
    // does.
    QSqlQuery act = prepared(QStringLiteral("SELECT set_config('role', ?, true)"));
    act.addBindValue(owner.value(0).toString());
    run(act);
}

// Brings the tables from the version found to the target inside one transaction, so a failure in
// any step leaves the catalogue at the version it had. With version 3 found and a target of 5,
// steps 4 and 5 run; with 5 found, none does.
void ResultsCatalogue::migrate(int target)
{
    // Version 4 makes SQLite's runs table anew, which its children's foreign keys would refuse; the
    // switch takes effect only outside a transaction.
    const bool sqlite = dialect() == ResultsSchema::Dialect::SQLite;
    if (sqlite)
        QSqlQuery(m_database).exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Declared before the transaction and so destroyed after it. The keys come back on once the
    // commit or rollback is over, on every way out, exceptions included; inside the transaction
    // SQLite would ignore the statement.
    struct KeysBackOn
    {
        QSqlDatabase &database;
        bool sqlite;
        ~KeysBackOn()
        {
            if (sqlite)
                QSqlQuery(database).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
    } keysBackOn{m_database, sqlite};
    Transaction transaction(m_database, dialect());
    if (dialect() == ResultsSchema::Dialect::PostgreSQL) {
        // One station brings a shared catalogue up to date; the others then find it done.
        QSqlQuery lock = prepared(QStringLiteral("SELECT pg_advisory_xact_lock(7215309)"));
        run(lock);
        actAsTheLab();
    }
    // Read after the lock is held: a station that had to wait then sees the version that the one
    // before it committed, and does not run the same steps again.
    const int found = version();
    // Returning here leaves the transaction uncommitted. Its rollback has no table change to undo,
    // and it ends the lock and the borrowed role.
    if (found > ResultsSchema::kVersion)
        return; // a newer program's: its steps only added, so this one reads and writes it as it is
    const auto define = [this](const QStringList &statements) {
        for (const QString &statement : statements) {
            QSqlQuery query(m_database); // a definition, no values: a server prepares none
            if (!query.exec(statement))
                fail(QStringLiteral("\"%1\" failed").arg(statement.left(60)), reasonOf(query.lastError()));
        }
    };
    for (int step = found + 1; step <= target; ++step) {
        // The order within a step is fixed: its definitions first, then the filling of existing
        // rows where the step has any, then the closing definitions, which therefore meet rows
        // that are already complete.
        define(ResultsSchema::step(step, dialect()));
        if (step == ResultsSchema::kRunIds)
            nameRuns();
        if (step == ResultsSchema::kDeviceFigures)
            packEveryRun();
        define(ResultsSchema::stepDone(step, dialect()));
        // The version is raised in the same transaction as the step's changes, so the number and
        // the tables cannot disagree after a failure.
        QSqlQuery done = prepared(QStringLiteral("UPDATE catalogue_version SET version = ?"));
        done.addBindValue(step);
        run(done);
    }
    transaction.commit();
}

// One fixed form in UTC, so that comparing two texts compares the times; the filters and the
// sorting by start depend on this. 14:30:05.700 at two hours ahead of UTC becomes "T12:30:05Z"
// after its day, the fraction of a second being dropped.
QString ResultsCatalogue::timeText(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Stores the run's row and returns the number that its other rows refer to. A later entry with the
// same uuid leaves tab, host, start, program, address and board as first written. COALESCE
// protects the end: once stored, it is not wiped by an entry that has none, but a new end replaces
// it.
qint64 ResultsCatalogue::runId(const CatalogueEntry::Run &run)
{
    // A later entry of the run fills in its end and keeps the folder and label it was last saved to.
    QSqlQuery &upsert = reused(QStringLiteral(
        "INSERT INTO runs (uuid, tab, host, started, ended, program, address, board, label, label_lower, folder,"
        " settings, pixel_area, illumination, scan_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (uuid) DO UPDATE SET ended = COALESCE(excluded.ended, runs.ended),"
        " label = excluded.label, label_lower = excluded.label_lower, folder = excluded.folder,"
        " settings = excluded.settings, pixel_area = excluded.pixel_area,"
        " illumination = excluded.illumination, scan_rate = excluded.scan_rate"));
    // The values are bound by position, so their order has to follow the column list above. Absent
    // ones still take their place, as typed NULLs.
    for (const QVariant &value :
         {text(run.id), text(run.tab), text(run.host), text(timeText(run.started)),
          run.ended ? text(timeText(*run.ended)) : QVariant(QVariant::String), text(run.program), text(run.address),
          text(run.board), text(run.label), text(run.label.toLower()), text(run.folder), text(run.settings),
          number(run.pixel_area), number(run.illumination), number(run.scan_rate)})
        upsert.addBindValue(value);
    // Written with this-> because the parameter run hides the method of that name.
    this->run(upsert);
    // The id is looked up by uuid because the upsert may have changed an existing row, in which
    // case no new id was made.
    QSqlQuery &select = reused(QStringLiteral("SELECT id FROM runs WHERE uuid = ?"));
    select.addBindValue(run.id);
    this->run(select);
    if (!select.next())
        fail(QStringLiteral("the run %1").arg(run.id), QStringLiteral("not found"));
    const qint64 id = select.value(0).toLongLong();
    // The statement is kept for reuse, so it is reset here; left standing on its row it would
    // remain active while the transaction goes on to commit.
    select.finish();
    // Names already stored for the run are passed over, so an entry that repeats its files adds
    // only the new ones.
    for (const QString &file : run.files) {
        QSqlQuery &insert =
            reused(QStringLiteral("INSERT INTO run_files (run_id, name) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        insert.addBindValue(id);
        insert.addBindValue(text(file));
        this->run(insert);
    }
    return id;
}

// Stores a sweep, then its fit and its curve where it has them. A sweep already in the catalogue
// is left as it is, and so are its fit and curve; one that came first without a curve can still
// gain it from a later entry.
void ResultsCatalogue::writeSweep(qint64 runId, const CatalogueEntry::Sweep &sweep)
{
    QSqlQuery &insert = reused(QStringLiteral(
        "INSERT INTO sweeps (run_id, cycle_index, pixel, reverse_sweep, elapsed, found, pce, ff, jsc, voc, pmax,"
        " vmp, jmp, rsh, rs, hysteresis_index, hold_voltage, hold_power, hold_least, hold_greatest)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    insert.addBindValue(runId);
    insert.addBindValue(sweep.cycle);
    insert.addBindValue(sweep.id.pixel);
    insert.addBindValue(int(sweep.id.reverse));
    insert.addBindValue(number(sweep.elapsed));
    insert.addBindValue(int(sweep.found));
    // NULL stands both for a sweep without figures and for a single figure that is not finite,
    // since number() makes the second case NULL as well.
    const auto figure = [&sweep](double MetricRecord::*member) {
        return sweep.figures ? number((*sweep.figures).*member) : QVariant(QVariant::Double);
    };
    // The order here is that of the columns pce to rs: p_max_v goes to vmp, p_max_j to jmp, shunt
    // to rsh and series to rs. Changing one list without the other would store figures under the
    // wrong names.
    for (double MetricRecord::*member :
         {&MetricRecord::pce, &MetricRecord::ff, &MetricRecord::jsc, &MetricRecord::voc, &MetricRecord::p_max,
          &MetricRecord::p_max_v, &MetricRecord::p_max_j, &MetricRecord::shunt, &MetricRecord::series})
        insert.addBindValue(figure(member));
    insert.addBindValue(number(sweep.hysteresis_index));
    const auto hold = [&sweep](double CatalogueEntry::Hold::*member) {
        return sweep.hold ? number((*sweep.hold).*member) : QVariant(QVariant::Double);
    };
    for (double CatalogueEntry::Hold::*member : {&CatalogueEntry::Hold::voltage, &CatalogueEntry::Hold::power,
                                                 &CatalogueEntry::Hold::least, &CatalogueEntry::Hold::greatest})
        insert.addBindValue(hold(member));
    run(insert);
    // Only fits and curves need the sweep's id, so a sweep with neither is spared the lookup.
    if (!sweep.fit && sweep.voltage.isEmpty())
        return;
    // Found by its run, cycle, pixel and direction and not by a last inserted id, because the
    // insert above may have added no row.
    QSqlQuery &select = reused(QStringLiteral(
        "SELECT id FROM sweeps WHERE run_id = ? AND cycle_index = ? AND pixel = ? AND reverse_sweep = ?"));
    select.addBindValue(runId);
    select.addBindValue(sweep.cycle);
    select.addBindValue(sweep.id.pixel);
    select.addBindValue(int(sweep.id.reverse));
    run(select);
    select.next();
    const qint64 sweepId = select.value(0).toLongLong();
    select.finish();
    if (sweep.fit) {
        const DiodeFitRecord &fit = *sweep.fit;
        QSqlQuery &fitInsert = reused(QStringLiteral(
            "INSERT INTO diode_fits (sweep_id, no_fit, n, n_error, j0, j0_error, rs, rs_error, rsh, rsh_error, jph,"
            " jph_error, rms, celsius, measured_temperature, dark, rs_at_most, rsh_at_least, outliers)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
        fitInsert.addBindValue(sweepId);
        fitInsert.addBindValue(text(fit.noFit));
        // A fit that failed stores its reason and leaves the parameters, errors and rms undefined.
        // The temperature, the flags, the bounds and the outliers are stored in both cases.
        const bool numbers = !fit.noFit;
        // Each turn binds a value and then its error, which matches the column pairs n, n_error to
        // jph, jph_error.
        for (double DiodeParameters::*member : {&DiodeParameters::n, &DiodeParameters::j0, &DiodeParameters::rs,
                                                &DiodeParameters::rsh, &DiodeParameters::jph}) {
            fitInsert.addBindValue(numbers ? number(fit.value.*member) : QVariant(QVariant::Double));
            fitInsert.addBindValue(numbers ? number(fit.error.*member) : QVariant(QVariant::Double));
        }
        fitInsert.addBindValue(numbers ? number(fit.rms) : QVariant(QVariant::Double));
        fitInsert.addBindValue(fit.celsius);
        fitInsert.addBindValue(int(fit.measuredTemperature));
        fitInsert.addBindValue(int(fit.dark));
        fitInsert.addBindValue(number(fit.rsAtMost));
        fitInsert.addBindValue(number(fit.rshAtLeast));
        fitInsert.addBindValue(fit.outliers);
        run(fitInsert);
    }
    // The count comes from the voltages, and each of the two arrays is packed by itself: three
    // points give a count of 3 and, for the voltages, 24 bytes.
    if (!sweep.voltage.isEmpty()) {
        QSqlQuery &curve = reused(QStringLiteral("INSERT INTO curves (sweep_id, points, voltage, current_density)"
                                                 " VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"));
        curve.addBindValue(sweepId);
        curve.addBindValue(int(sweep.voltage.size()));
        curve.addBindValue(doubles(sweep.voltage));
        curve.addBindValue(doubles(sweep.current_density));
        run(curve);
    }
}

// Adds an entry to the catalogue, all of it or nothing. The run goes first because the other rows
// carry its id. Writing the same entry again is allowed: runs, crossings and packed figures are
// brought up to date, while the other inserts skip rows that conflict with stored ones.
void ResultsCatalogue::write(const CatalogueEntry &entry)
{
    // The uuid decides whether a run is new, so entries with an empty one would all be merged into
    // a single run.
    if (entry.run.id.isEmpty())
        fail(QStringLiteral("the entry of %1").arg(entry.run.label), QStringLiteral("it names no run"));
    // Declared before the transaction and so destroyed after it, which keeps the cutter armed
    // during the commit and also during a rollback.
    const CutterArmed armed(m_cutter.get(), kWriteBound);
    Transaction transaction(m_database, dialect());
    const qint64 id = runId(entry.run);
    for (const CatalogueEntry::Sweep &sweep : entry.sweeps)
        writeSweep(id, sweep);
    QSqlQuery &readout = reused(QStringLiteral("INSERT INTO readouts (run_id, position, elapsed, photodiode,"
                                               " temperature) VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    // One statement serves all readouts: binding by position overwrites the values of the row
    // before.
    for (const CatalogueEntry::Readout &r : entry.readouts) {
        const QVariant values[] = {QVariant(id), QVariant(r.position), number(r.elapsed), number(r.photodiode),
                                   number(r.temperature)};
        for (int i = 0; i < 5; ++i)
            readout.bindValue(i, values[i]);
        run(readout);
    }
    // Crossings are replaced where sweeps and readouts are kept: the values of a later entry
    // overwrite those stored for the same pixel and direction.
    for (const CatalogueEntry::Crossings &c : entry.crossings) {
        QSqlQuery &upsert = reused(QStringLiteral(
            "INSERT INTO crossings (run_id, pixel, reverse_sweep, t80_reference, t80, ts80_reference, ts80, left_out)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id, pixel, reverse_sweep) DO UPDATE SET"
            " t80_reference = excluded.t80_reference, t80 = excluded.t80, ts80_reference = excluded.ts80_reference,"
            " ts80 = excluded.ts80, left_out = excluded.left_out"));
        for (const QVariant &value :
             {QVariant(id), QVariant(c.id.pixel), QVariant(int(c.id.reverse)), number(c.t80_reference), number(c.t80),
              number(c.ts80_reference), number(c.ts80), QVariant(c.left_out)})
            upsert.addBindValue(value);
        run(upsert);
    }
    // The stabilised flag has three states: 1, 0, or a NULL of integer type when the entry does
    // not say.
    for (const CatalogueEntry::Stabilised &s : entry.stabilised) {
        QSqlQuery &insert = reused(QStringLiteral(
            "INSERT INTO stabilised (run_id, pixel, readings, file, pce, power, voltage, averaged_over, stabilised,"
            " tracking_efficiency, drift, spread) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
        for (const QVariant &value : {QVariant(id), QVariant(s.pixel), integer(s.readings), text(s.file), number(s.pce),
                                      number(s.power), number(s.voltage), number(s.averaged_over),
                                      s.stabilised ? QVariant(int(*s.stabilised)) : QVariant(QVariant::Int),
                                      number(s.tracking_efficiency), number(s.drift), number(s.spread)})
            insert.addBindValue(value);
        run(insert);
    }
    // Has to come after all the inserts. The figures are read back from the tables, within this
    // transaction, and not taken from the entry, so the sweeps that earlier entries of the run
    // stored are packed too.
    packDevices(id, firstFigures(id));
    transaction.commit();
}

// Rebuilds an entry from its tables, one query for each kind of row, and gives nothing when no run
// has the id. Values are fetched by column number, so a change to a SELECT list means going
// through the numbers below it.
std::optional<CatalogueEntry> ResultsCatalogue::read(const QString &runId)
{
    QSqlQuery runQuery = prepared(QStringLiteral(
        "SELECT id, started, ended, program, address, board, label, folder, settings, tab, host, pixel_area,"
        " illumination, scan_rate FROM runs WHERE uuid = ?"));
    runQuery.addBindValue(text(runId));
    run(runQuery);
    if (!runQuery.next())
        return std::nullopt;
    CatalogueEntry entry;
    const qint64 id = runQuery.value(0).toLongLong();
    CatalogueEntry::Run &r = entry.run;
    r.id = runId;
    r.tab = runQuery.value(9).toString();
    r.host = runQuery.value(10).toString();
    r.pixel_area = optionalNumber(runQuery.value(11));
    r.illumination = optionalNumber(runQuery.value(12));
    r.scan_rate = optionalNumber(runQuery.value(13));
    r.started = QDateTime::fromString(runQuery.value(1).toString(), Qt::ISODate);
    // A run without a stored end keeps ended unset, where parsing an empty text would have set it
    // to an invalid time.
    if (!runQuery.value(2).isNull())
        r.ended = QDateTime::fromString(runQuery.value(2).toString(), Qt::ISODate);
    r.program = runQuery.value(3).toString();
    r.address = runQuery.value(4).toString();
    r.board = runQuery.value(5).toString();
    r.label = runQuery.value(6).toString();
    r.folder = runQuery.value(7).toString();
    r.settings = runQuery.value(8).toString();

    QSqlQuery files = prepared(QStringLiteral("SELECT name FROM run_files WHERE run_id = ? ORDER BY name"));
    files.addBindValue(id);
    run(files);
    while (files.next())
        r.files << files.value(0).toString();

    // Left joins, so a sweep without a fit or a curve still gives its row, with those columns
    // NULL.
    QSqlQuery sweeps = prepared(QStringLiteral(
        "SELECT s.cycle_index, s.pixel, s.reverse_sweep, s.elapsed, s.found, s.pce, s.ff, s.jsc, s.voc, s.pmax, s.vmp,"
        " s.jmp, s.rsh, s.rs, s.hysteresis_index, f.sweep_id, f.no_fit, f.n, f.n_error, f.j0, f.j0_error, f.rs,"
        " f.rs_error, f.rsh, f.rsh_error, f.jph, f.jph_error, f.rms, f.celsius, f.measured_temperature, f.dark,"
        " c.voltage, c.current_density, s.hold_voltage, s.hold_power, s.hold_least, s.hold_greatest,"
        " f.rs_at_most, f.rsh_at_least, f.outliers"
        " FROM sweeps s LEFT JOIN diode_fits f ON f.sweep_id = s.id"
        " LEFT JOIN curves c ON c.sweep_id = s.id WHERE s.run_id = ?"
        " ORDER BY s.cycle_index, s.pixel, s.reverse_sweep"));
    sweeps.addBindValue(id);
    run(sweeps);
    while (sweeps.next()) {
        CatalogueEntry::Sweep sweep;
        sweep.cycle = sweeps.value(0).toInt();
        sweep.id = SweepId{sweeps.value(1).toInt(), sweeps.value(2).toInt() != 0};
        sweep.elapsed = optionalNumber(sweeps.value(3));
        sweep.found = sweeps.value(4).toInt() != 0;
        bool anyFigure = false;
        // Columns 5 to 13 are the nine figures from pce to rs. If all are NULL the sweep gets no
        // figures; if at least one is present, the missing ones become NaN in the record.
        for (int c = 5; c <= 13; ++c)
            anyFigure = anyFigure || !sweeps.value(c).isNull();
        if (anyFigure) {
            const auto at = [&sweeps](int c) { return numberOrNan(sweeps.value(c)); };
            sweep.figures = MetricRecord{at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13)};
        }
        sweep.hysteresis_index = optionalNumber(sweeps.value(14));
        // Column 15 is the fit's own sweep_id, which is NULL only when the join found no fit. The
        // parameters could not tell this, as they are NULL for a failed fit too.
        if (!sweeps.value(15).isNull()) {
            DiodeFitRecord fit;
            if (!sweeps.value(16).isNull())
                fit.noFit = sweeps.value(16).toString();
            // Undefined columns become 0 here and not NaN, so the parameters of a failed fit read
            // as zeros and noFit has to be looked at first.
            const auto at = [&sweeps](int c) { return sweeps.value(c).isNull() ? 0.0 : sweeps.value(c).toDouble(); };
            // Values and errors alternate in the SELECT list: 17, 19, 21, 23 and 25 are values,
            // and the column after each is its error.
            fit.value = DiodeParameters{at(17), at(19), at(21), at(23), at(25)};
            fit.error = DiodeParameters{at(18), at(20), at(22), at(24), at(26)};
            fit.rms = at(27);
            fit.celsius = at(28);
            fit.measuredTemperature = sweeps.value(29).toInt() != 0;
            fit.dark = sweeps.value(30).toInt() != 0;
            fit.rsAtMost = optionalNumber(sweeps.value(37));
            fit.rshAtLeast = optionalNumber(sweeps.value(38));
            fit.outliers = sweeps.value(39).toInt();
            sweep.fit = fit;
        }
        // Without a curve the column is NULL, its byte array is empty, and both vectors come out
        // empty.
        sweep.voltage = fromDoubles(sweeps.value(31).toByteArray());
        sweep.current_density = fromDoubles(sweeps.value(32).toByteArray());
        if (!sweeps.value(33).isNull())
            sweep.hold = CatalogueEntry::Hold{numberOrNan(sweeps.value(33)), numberOrNan(sweeps.value(34)),
                                              numberOrNan(sweeps.value(35)), numberOrNan(sweeps.value(36))};
        entry.sweeps << sweep;
    }

    QSqlQuery crossings = prepared(
        QStringLiteral("SELECT pixel, reverse_sweep, t80_reference, t80, ts80_reference, ts80, left_out FROM crossings"
                       " WHERE run_id = ? ORDER BY pixel, reverse_sweep"));
    crossings.addBindValue(id);
    run(crossings);
    while (crossings.next()) {
        entry.crossings << CatalogueEntry::Crossings{
            SweepId{crossings.value(0).toInt(), crossings.value(1).toInt() != 0},
            optionalNumber(crossings.value(2)),
            optionalNumber(crossings.value(3)),
            optionalNumber(crossings.value(4)),
            optionalNumber(crossings.value(5)),
            crossings.value(6).toInt()};
    }

    QSqlQuery stabilised = prepared(QStringLiteral(
        "SELECT pixel, readings, file, pce, power, voltage, averaged_over, stabilised, tracking_efficiency, drift,"
        " spread FROM stabilised WHERE run_id = ? ORDER BY pixel"));
    stabilised.addBindValue(id);
    run(stabilised);
    while (stabilised.next()) {
        CatalogueEntry::Stabilised s;
        s.pixel = stabilised.value(0).toInt();
        s.readings = stabilised.value(1).toLongLong();
        s.file = stabilised.value(2).toString();
        s.pce = optionalNumber(stabilised.value(3));
        s.power = optionalNumber(stabilised.value(4));
        s.voltage = optionalNumber(stabilised.value(5));
        s.averaged_over = optionalNumber(stabilised.value(6));
        // Left unset on NULL, so that "not stated" stays apart from "not stabilised".
        if (!stabilised.value(7).isNull())
            s.stabilised = stabilised.value(7).toInt() != 0;
        s.tracking_efficiency = optionalNumber(stabilised.value(8));
        s.drift = optionalNumber(stabilised.value(9));
        s.spread = optionalNumber(stabilised.value(10));
        entry.stabilised << s;
    }
    QSqlQuery readouts = prepared(QStringLiteral(
        "SELECT position, elapsed, photodiode, temperature FROM readouts WHERE run_id = ? ORDER BY position"));
    readouts.addBindValue(id);
    run(readouts);
    while (readouts.next())
        entry.readouts << CatalogueEntry::Readout{readouts.value(0).toInt(), optionalNumber(readouts.value(1)),
                                                  optionalNumber(readouts.value(2)), optionalNumber(readouts.value(3))};
    return entry;
}

// Asks for the constant 1 and not for columns, since the presence of a row is the whole answer.
bool ResultsCatalogue::contains(const QString &runId)
{
    QSqlQuery query = prepared(QStringLiteral("SELECT 1 FROM runs WHERE uuid = ?"));
    query.addBindValue(text(runId));
    run(query);
    return query.next();
}

// Builds the filter's part of a WHERE clause and appends its values in the order of the
// placeholders. Each piece begins with " AND", so the caller's text must already hold a condition,
// which is why the statements here start from "1 = 1". An empty filter adds nothing.
QString ResultsCatalogue::conditions(const Filter &filter, QVariantList &values)
{
    QString where;
    if (!filter.label.isEmpty()) {
        // The text as it is: its own % and _ match only themselves. A run an older program wrote
        // has no lower-case label of its own.
        QString pattern = filter.label.toLower();
        // The backslash has to be doubled first; done last, it would also double the ones added
        // before % and _. The label "50%_a" becomes "50\%\_a".
        pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
        pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
        where += QStringLiteral(" AND COALESCE(r.label_lower, LOWER(r.label)) LIKE ? ESCAPE '\\'");
        // In "%%1%" only the middle "%1" is replaced, which leaves a % on each side: the label may
        // stand anywhere in the text.
        values << QStringLiteral("%%1%").arg(pattern);
    }
    if (filter.since) {
        where += QStringLiteral(" AND r.started >= ?");
        values << timeText(*filter.since);
    }
    // The start of the range is included and its end is not, so a run that begins exactly at the
    // border of two adjoining ranges is found in one of them.
    if (filter.until) {
        where += QStringLiteral(" AND r.started < ?");
        values << timeText(*filter.until);
    }
    if (!filter.tab.isEmpty()) {
        where += QStringLiteral(" AND r.tab = ?");
        values << filter.tab;
    }
    if (!filter.host.isEmpty()) {
        where += QStringLiteral(" AND r.host = ?");
        values << filter.host;
    }
    return where;
}

// Expects id, tab, host, started, ended, label and folder in seven columns from first on. The uuid
// is not among them; callers that select it set it themselves.
ResultsCatalogue::RunRow ResultsCatalogue::runRow(const QSqlQuery &query, int first)
{
    RunRow row;
    row.id = query.value(first).toLongLong();
    row.tab = query.value(first + 1).toString();
    row.host = query.value(first + 2).toString();
    row.started = QDateTime::fromString(query.value(first + 3).toString(), Qt::ISODate);
    if (!query.value(first + 4).isNull())
        row.ended = QDateTime::fromString(query.value(first + 4).toString(), Qt::ISODate);
    row.label = query.value(first + 5).toString();
    row.folder = query.value(first + 6).toString();
    return row;
}

// Lists the filter's runs, newest first, with the id deciding between equal starts. The text in
// more takes the place of the FROM clause and may put further columns before it; these start at
// column 8, after the uuid.
QSqlQuery ResultsCatalogue::matchingRuns(const Filter &filter, const QString &more)
{
    QVariantList values;
    QString statement = QStringLiteral("SELECT r.id, r.tab, r.host, r.started, r.ended, r.label, r.folder, r.uuid%1"
                                       " WHERE 1 = 1%2 ORDER BY r.started DESC, r.id DESC")
                            .arg(more.isEmpty() ? QStringLiteral(" FROM runs r") : more, conditions(filter, values));
    // The limit's placeholder is the last in the statement, so its value is appended after those
    // of the conditions. Zero or less means no limit.
    if (filter.limit > 0) {
        statement += QStringLiteral(" LIMIT ?");
        values << filter.limit;
    }
    QSqlQuery query = prepared(statement);
    // Set before the query runs, as Qt requires. Rows are then read once in order, and callers
    // cannot step back.
    query.setForwardOnly(true);
    for (const QVariant &value : values)
        query.addBindValue(value);
    run(query);
    return query;
}

QVector<ResultsCatalogue::RunRow> ResultsCatalogue::runs(const Filter &filter)
{
    QSqlQuery query = matchingRuns(filter);
    QVector<RunRow> rows;
    while (query.next()) {
        rows << runRow(query, 0);
        rows.last().uuid = query.value(7).toString();
    }
    return rows;
}

// The order is a contract: figuresOf() reads one column for each header, and figuresStatement()
// selects the figures in this same order. A header added here needs its column in both halves of
// that statement.
QStringList ResultsCatalogue::figureHeaders()
{
    return {QStringLiteral("Elapsed (s)"),
            QStringLiteral("PCE (%)"),
            QStringLiteral("FF (%)"),
            QStringLiteral("Jsc (A.cm^-2)"),
            QStringLiteral("Voc (V)"),
            QStringLiteral("Maximum Power (W.cm^-2)"),
            QStringLiteral("Vmp (V)"),
            QStringLiteral("Jmp (A.cm^-2)"),
            QStringLiteral("R Shunt (Ohm.cm^2)"),
            QStringLiteral("R Series (Ohm.cm^2)"),
            QStringLiteral("Hysteresis Index"),
            QStringLiteral("Diode Fit n"),
            QStringLiteral("Diode Fit J0 (A.cm^-2)"),
            QStringLiteral("Diode Fit Rs (Ohm.cm^2)"),
            QStringLiteral("Diode Fit Rsh (Ohm.cm^2)"),
            QStringLiteral("Diode Fit Jph (A.cm^-2)"),
            QStringLiteral("T80 (s)"),
            QStringLiteral("TS80 (s)"),
            QStringLiteral("Stabilised PCE (%)"),
            QStringLiteral("Stabilised Power (W.cm^-2)"),
            QStringLiteral("Stabilised Voltage (V)"),
            QStringLiteral("Tracking Efficiency (%)")};
}

// Uses the same conditions, order and limit as matchingRuns(), so both pick the same runs. The
// order matters here only together with the limit, because it decides which runs the limit keeps.
QString ResultsCatalogue::chosenRuns(const Filter &filter, QVariantList &values)
{
    QString chosen = QStringLiteral("SELECT r.id, r.started FROM runs r WHERE 1 = 1") + conditions(filter, values);
    if (filter.limit > 0) {
        chosen += QStringLiteral(" ORDER BY r.started DESC, r.id DESC LIMIT ?");
        values << filter.limit;
    }
    return chosen;
}

// Both halves of the union give 29 columns: run id, start, cycle, pixel and direction, then the 22
// figures, then the stabilised flag and the number of readings. Stabilised pixels have cycle 0 and
// direction 0, so within a lifetime run they come before its first sweeps. The rows are sorted by
// start and then by run id, which keeps the rows of one run together.
QString ResultsCatalogue::figuresStatement(const QString &chosen, Cycles cycles) const
{
    // A J-V run's sweeps are of cycle 0; a lifetime run's first are of cycle 1.
    const QString which = cycles == Cycles::First ? QStringLiteral(" AND s.cycle_index <= 1") : QString();
    // The server is told to read each run's sweeps by the run (a join it could otherwise make by
    // reading the whole table, millions of rows, for a few thousand).
    const QString sweeps = dialect() == ResultsSchema::Dialect::PostgreSQL
                               ? QStringLiteral("CROSS JOIN LATERAL (SELECT * FROM sweeps s WHERE s.run_id = r.id%1"
                                                " OFFSET 0) s")
                                     .arg(which)
                               : QStringLiteral("JOIN sweeps s ON s.run_id = r.id%1").arg(which);
    // The runs are chosen once; the sweeps' figures and the stabilised pixels' then make one
    // table, each part leaving the other's columns undefined. A run's own columns come from runs().
    return QStringLiteral(
               "WITH chosen AS (%1)"
               " SELECT r.id, r.started, s.cycle_index, s.pixel, s.reverse_sweep, s.elapsed, s.pce, s.ff, s.jsc,"
               " s.voc, s.pmax, s.vmp, s.jmp, s.rsh, s.rs, s.hysteresis_index, f.n, f.j0,"
               // A resistance the fit only bounds has no value; a dark fit no photocurrent
               // (undefined, as its file leaves it, never 0).
               " CASE WHEN f.rs_at_most IS NULL THEN f.rs END, CASE WHEN f.rsh_at_least IS NULL THEN f.rsh END,"
               " CASE WHEN f.dark <> 0 THEN NULL ELSE f.jph END, c.t80, c.ts80, NULL, NULL, NULL, NULL, NULL, NULL"
               " FROM chosen r %2 LEFT JOIN diode_fits f ON f.sweep_id = s.id"
               " LEFT JOIN crossings c ON c.run_id = r.id AND c.pixel = s.pixel AND c.reverse_sweep = s.reverse_sweep"
               " UNION ALL SELECT r.id, r.started, 0, p.pixel, 0, NULL,"
               " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
               " p.pce, p.power, p.voltage, p.tracking_efficiency, p.stabilised, p.readings"
               " FROM chosen r JOIN stabilised p ON p.run_id = r.id"
               " ORDER BY 2, 1, 3, 4, 5")
        .arg(chosen, sweeps);
}

// Hands the rows to take one at a time and does not collect them. It is the same row object at
// each call, so a taker that keeps a row must copy it. The run comes as an id beside the row,
// whose own run this method does not fill in.
void ResultsCatalogue::figuresOf(const QString &chosen, const QVariantList &values, Cycles cycles,
                                 const std::function<void(qint64 run, FigureRow &row)> &take)
{
    QSqlQuery query = prepared(figuresStatement(chosen, cycles));
    query.setForwardOnly(true);
    for (const QVariant &value : values)
        query.addBindValue(value);
    run(query);
    // Columns 0 to 4 hold the run, its start, the cycle, the pixel and the direction.
    const int first = 5; // the first figure's column
    const int figures = int(figureHeaders().size());
    FigureRow row;
    row.values.resize(figures);
    while (query.next()) {
        row.cycle = query.value(2).toInt();
        row.id = SweepId{query.value(3).toInt(), query.value(4).toInt() != 0};
        for (int c = 0; c < figures; ++c)
            row.values[c] = optionalNumber(query.value(first + c));
        // With 22 figures from column 5 on, the last figure is in column 26, the flag in 27 and
        // the readings in 28. Both are NULL on the rows of sweeps.
        const QVariant stabilised = query.value(first + figures);
        row.stabilised = stabilised.isNull() ? std::nullopt : std::optional<bool>(stabilised.toInt() != 0);
        const QVariant readings = query.value(first + figures + 1);
        row.readings = readings.isNull() ? std::nullopt : std::optional<qint64>(readings.toLongLong());
        take(query.value(0).toLongLong(), row);
    }
}

// Two queries make one search: the first reads each run's own columns, the second the figures of
// the same choice of runs. They are joined here by the run's id.
void ResultsCatalogue::figures(const Filter &filter, const std::function<void(const FigureRow &)> &take, Cycles cycles)
{
    // Each run's own columns once, not on each of its rows.
    QHash<qint64, RunRow> chosen;
    for (const RunRow &row : runs(filter))
        chosen.insert(row.id, row);
    // Without a matching run the much larger second query is not sent.
    if (chosen.isEmpty())
        return;
    QVariantList values;
    const QString statement = chosenRuns(filter, values);
    figuresOf(statement, values, cycles, [&](qint64 run, FigureRow &row) {
        const auto found = chosen.constFind(run);
        if (found == chosen.cend())
            return; // a run written since the list was read: the next search shows it
        // The row object lasts from call to call and the rows of a run follow each other, so the
        // run's texts are copied when the run changes and not for every row.
        if (row.run.id != run)
            row.run = *found;
        take(row);
    });
}

// The rows are copied into the list, since figuresOf() reuses its row. Their run is left unset:
// devices() fills it in, and the packing gets the id separately.
QVector<ResultsCatalogue::FigureRow> ResultsCatalogue::firstFigures(qint64 run)
{
    QVector<FigureRow> rows;
    figuresOf(QStringLiteral("SELECT r.id, r.started FROM runs r WHERE r.id = ?"), {run}, Cycles::First,
              [&rows](qint64, FigureRow &row) { rows << row; });
    return rows;
}

// Replaces the packed copy as a whole. An empty list is stored too, with a count of 0, and so
// differs from a run without a row, whose figures devices() has to read from the tables.
void ResultsCatalogue::packDevices(qint64 run, const QVector<FigureRow> &rows)
{
    QSqlQuery &upsert =
        reused(QStringLiteral("INSERT INTO run_devices (run_id, devices, figures) VALUES (?, ?, ?) ON CONFLICT (run_id)"
                              " DO UPDATE SET devices = excluded.devices, figures = excluded.figures"));
    upsert.addBindValue(run);
    upsert.addBindValue(int(rows.size()));
    upsert.addBindValue(DeviceFigures::pack(rows));
    this->run(upsert);
}

void ResultsCatalogue::packEveryRun()
{
    // A thousand runs a read: a lab's years of runs take seconds, where a read a run took half a
    // minute of a server's time.
    const int kRunsARead = 1000;
    QSqlQuery next = prepared(QStringLiteral("SELECT id FROM runs WHERE id > ? ORDER BY id LIMIT ?"));
    // Each read goes on after the greatest id of the one before. With ids 1 to 2500 the reads
    // bring 1000, 1000 and 500 runs, and a fourth, empty one ends the loop.
    for (qint64 after = 0;;) {
        next.addBindValue(after);
        next.addBindValue(kRunsARead);
        run(next);
        QVector<qint64> ids;
        while (next.next())
            ids << next.value(0).toLongLong();
        // Resets the statement before its next use and before the other queries of this turn run.
        next.finish();
        if (ids.isEmpty())
            return;
        QHash<qint64, QVector<FigureRow>> rows;
        // The range leaves out its lower end and includes its upper one, so it covers the ids just
        // read and none of the previous turn.
        figuresOf(QStringLiteral("SELECT r.id, r.started FROM runs r WHERE r.id > ? AND r.id <= ?"),
                  {after, ids.last()}, Cycles::First, [&rows](qint64 run, FigureRow &row) { rows[run] << row; });
        // Goes through the ids and not the hash, so that a run without any figures is packed as
        // well, with an empty list.
        for (const qint64 id : ids)
            packDevices(id, rows.value(id));
        after = ids.last();
    }
}

// Gives the same kind of rows as a first-cycle search, but from the packed copies, which takes one
// query for all the runs that have one. The rest are read from the tables, one query a run, and
// the order of the runs is kept.
QVector<ResultsCatalogue::FigureRow> ResultsCatalogue::devices(const Filter &filter)
{
    QSqlQuery query = matchingRuns(
        filter, QStringLiteral(", d.devices, d.figures FROM runs r LEFT JOIN run_devices d ON d.run_id = r.id"));
    const int figures = int(figureHeaders().size());
    // Each run with its packed devices, or with nothing where an older program wrote it.
    QVector<QPair<RunRow, std::optional<QVector<FigureRow>>>> found;
    while (query.next()) {
        RunRow run = runRow(query, 0);
        run.uuid = query.value(7).toString();
        // Column 8 is the device count and column 9 the packed bytes. The count is NULL when the
        // join found no packed row. Unpacking may give nothing too, and such a run is then read
        // from the tables in the same way.
        auto packed = query.value(8).isNull()
                          ? std::nullopt
                          : DeviceFigures::unpack(query.value(9).toByteArray(), query.value(8).toInt(), figures, run);
        found.append({run, std::move(packed)});
    }
    // The search is closed before the loop below, which may send a query of its own for a run.
    query.finish();
    QVector<FigureRow> rows;
    for (const auto &[run, packed] : found) {
        if (packed) {
            rows += *packed;
            continue;
        }
        // A run an older program wrote into this catalogue: its figures as figures() reads them.
        for (FigureRow row : firstFigures(run.id)) {
            // firstFigures() leaves the run unset, so each row gets it here, as unpack() was given
            // it above.
            row.run = run;
            rows << row;
        }
    }
    return rows;
}

// Asks the database how it would carry out a figures search, without running it, and tells whether
// the plan goes through the whole sweeps table. The statement is built by the same methods as in
// figures(), so the plan is for the same text.
bool ResultsCatalogue::readsSweepsWhole(const Filter &filter, Cycles cycles)
{
    QVariantList values;
    const QString statement = figuresStatement(chosenRuns(filter, values), cycles);
    const bool sqlite = dialect() == ResultsSchema::Dialect::SQLite;
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (sqlite) {
        query = prepared(QStringLiteral("EXPLAIN QUERY PLAN ") + statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        run(query);
    } else {
        // The server prepares no EXPLAIN: its values go in as the driver quotes them, which is
        // also the plan a search gets (each prepared anew, so planned for its own values).
        QString explained = QStringLiteral("EXPLAIN ");
        int next = 0;
        // Every question mark in the statement is a placeholder, because a filter's own texts
        // travel in values and not in the statement. They are met in the order in which the values
        // were appended: "r.tab = ?" with the value Scan becomes "r.tab = 'Scan'".
        for (const QChar c : statement) {
            if (c != QLatin1Char('?')) {
                explained += c;
                continue;
            }
            // The field carries the value's type, by which the driver decides on the quotes: texts
            // get them, the limit's number does not.
            QSqlField field(QString(), values.value(next).type());
            field.setValue(values.value(next++));
            explained += m_database.driver()->formatValue(field);
        }
        if (!query.exec(explained))
            fail(QStringLiteral("cannot explain a search"), reasonOf(query.lastError()));
    }
    // SQLite's plan lines are "SCAN s" or "SEARCH s USING INDEX ..."; the server's "Seq Scan on sweeps s".
    const QRegularExpression whole(sqlite ? QStringLiteral("^SCAN s\\b") : QStringLiteral("Seq Scan on sweeps\\b"));
    // SQLite describes each step of its plan in the fourth column, while the server gives its plan
    // as lines of text in a single column. One matching line is enough.
    while (query.next())
        if (whole.match(query.value(sqlite ? 3 : 0).toString()).hasMatch())
            return true;
    return false;
}
