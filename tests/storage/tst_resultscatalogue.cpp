#include "ScratchCatalogue.h"

#include "core/RunId.h"
#include "storage/ResultsCatalogue.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <thread>
#include <zlib.h>

namespace {

const QDateTime kStart(QDate(2026, 12, 17), QTime(8, 5, 0), Qt::UTC);

CatalogueEntry jvEntry(const QString &label, const QDateTime &started = kStart)
{
    CatalogueEntry entry;
    entry.run = {QStringLiteral("jv"),
                 QStringLiteral("station-3"),
                 started,
                 started.addSecs(95),
                 QStringLiteral("1.7.0"),
                 QStringLiteral("192.0.2.7"),
                 QStringLiteral("Board \"B\""),
                 label,
                 QStringLiteral("/data/batch 7"),
                 QStringLiteral("Key,Value\r\nLabel,\"Robert'); DROP TABLE runs;--\"\r\nNote,é ☀ 光\r\n"),
                 {QStringLiteral("/data/batch 7/Cell J-V Data.csv"), QStringLiteral("/data/batch 7/Cell Metrics.csv")},
                 RunId::make(),
                 0.25,
                 100.0,
                 std::nullopt};
    CatalogueEntry::Sweep forward;
    forward.id = SweepId{1, false};
    // Figures whose shortest decimal forms are long, and one that is undefined.
    forward.figures = MetricRecord{1.0 / 3, 70.123456789012345, -0.021, 0.9, 0.0151, 0.75, -0.02, 1e300, 5e-324};
    forward.hysteresis_index = 0.0123;
    DiodeFitRecord fit;
    fit.value = DiodeParameters{1.523, 2.5e-12, 1.7, 2500, 0.021};
    fit.error = DiodeParameters{0.012, 3e-13, 0.05, 120, 1e-5};
    fit.rms = 0.0042;
    fit.celsius = 31.25;
    fit.measuredTemperature = true;
    fit.rshAtLeast = 5.0e4; // a shunt the curve does not fix
    fit.outliers = 1;
    forward.fit = fit;
    forward.voltage = {-0.2, 0.0, 0.1, 0.30000000000000004};
    forward.current_density = {-0.021, -0.0209, -0.02, 1e-9};
    CatalogueEntry::Sweep reverse = forward;
    reverse.id = SweepId{1, true};
    reverse.figures->pce = std::nan(""); // undefined: stored as such, read back as not a number
    reverse.hysteresis_index.reset();
    DiodeFitRecord none;
    none.noFit = QStringLiteral("no fit (Rs reached its bound)");
    none.celsius = 25;
    reverse.fit = none;
    CatalogueEntry::Sweep second;
    second.id = SweepId{2, false};
    second.found = false;
    entry.sweeps = {forward, reverse, second};
    entry.sweeps[0].hold = CatalogueEntry::Hold{0.71, 0.0151, 0.0149, 1.0 / 3};
    entry.readouts = {{0, 12.5, 1.25e-3, 25.5}, {1, std::nullopt, 2e-3, std::nullopt}};
    return entry;
}

// A run of that tab with no sweeps yet.
CatalogueEntry emptyEntry(const QString &tab, const QString &label, const QDateTime &started)
{
    CatalogueEntry entry = jvEntry(label, started);
    entry.run.tab = tab;
    entry.sweeps.clear();
    return entry;
}

// A lifetime cycle's sweep, its PCE a point lower each cycle.
CatalogueEntry::Sweep cycleSweep(int cycle, SweepId id)
{
    CatalogueEntry::Sweep sweep;
    sweep.cycle = cycle;
    sweep.id = id;
    sweep.elapsed = 600.0 * cycle;
    sweep.figures = MetricRecord{16.0 - cycle, 70, -0.02, 0.9, 0.015, std::nan(""), std::nan(""), 1500, 6};
    return sweep;
}

const CatalogueEntry::Stabilised kHeldPixel{4, 600, "/data/x.csv", 14.5, 0.0145, 0.75, 30, false, {}, 0.1, 1e-6};

// Runs a statement of the test's own on the catalogue; whether it succeeded.
bool run(const ScratchCatalogue &scratch, const QString &statement)
{
    bool done = false;
    {
        QSqlDatabase database = scratch.location().connection(QStringLiteral("statement"));
        database.open();
        done = QSqlQuery(database).exec(statement);
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("statement"));
    return done;
}

int count(const ScratchCatalogue &scratch, const QString &table)
{
    int rows = -1;
    {
        QSqlDatabase database = scratch.location().connection(QStringLiteral("counting"));
        database.open();
        QSqlQuery query(database);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
            rows = query.value(0).toInt();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("counting"));
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(ResultsCatalogue::Filter)

class TestResultsCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void locations_data();
    void locations();
    void entryReadBackExactly_data() { ScratchCatalogue::addRows(); }
    void entryReadBackExactly();
    void writtenAgainAddsNothing_data() { ScratchCatalogue::addRows(); }
    void writtenAgainAddsNothing();
    void olderCatalogueBroughtUpToDate_data() { ScratchCatalogue::addRows(); }
    void olderCatalogueBroughtUpToDate();
    void twoRunsInOneSecondStayTwo_data() { ScratchCatalogue::addRows(); }
    void twoRunsInOneSecondStayTwo();
    void stationRolesShareTheCatalogue();
    void twoWritersAtOnce_data() { ScratchCatalogue::addRows(); }
    void twoWritersAtOnce();
    void unreachableSaysWhy_data();
    void unreachableSaysWhy();
    void entryBytesRoundTrip();
    void runsFoundByFilter_data();
    void runsFoundByFilter();
    void figuresOfAllOrFirstCycles_data() { ScratchCatalogue::addRows(); }
    void figuresOfAllOrFirstCycles();
    void aDarkFitHasNoPhotocurrent_data() { ScratchCatalogue::addRows(); }
    void aDarkFitHasNoPhotocurrent();
    void devicesAreTheFirstFigures_data() { ScratchCatalogue::addRows(); }
    void devicesAreTheFirstFigures();
};

void TestResultsCatalogue::locations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("shown"); // part of the description, or of the reason
    QTest::newRow("the station's own") << "" << true << "Results.sqlite";
    QTest::newRow("sqlite") << "SQLite" << true << "Results.sqlite";
    QTest::newRow("a file") << "sqlite:/srv/lab/results.db" << true << "the SQLite file /srv/lab/results.db";
    QTest::newRow("server") << "postgresql:host=db.lab port=5433 dbname=photrel user=station3" << true
                            << "the PostgreSQL database photrel on db.lab:5433 as station3";
    QTest::newRow("quoted value") << "postgresql:host=db.lab dbname='lab results' user=a" << true
                                  << "database lab results on db.lab";
    QTest::newRow("password refused") << "postgresql:host=db.lab password=secret" << false << "password file";
    QTest::newRow("PASSWORD refused") << "postgresql:host=db.lab PassWord=secret" << false << "holds a password";
    QTest::newRow("a URI for a database name")
        << "postgresql:dbname=postgresql://station3:secret@db.lab/photrel" << false << "connection string of its own";
    QTest::newRow("a connection string for a database name")
        << "postgresql:dbname='host=db.lab password=secret'" << false << "connection string of its own";
    QTest::newRow("a user and password in any value") << "postgresql:host=db.lab service=x://station3:secret@db.lab"
                                                      << false << "its service holds a user and password";
    QTest::newRow("a secret mistyped") << "postgresql:host=db.lab secret" << false
                                       << "part 2 of it is not keyword=value";
    QTest::newRow("unclosed quote") << "postgresql:dbname='lab" << false << "no closing quote";
    QTest::newRow("not keyword=value") << "postgresql:db.lab" << false << "is not keyword=value";
    QTest::newRow("another kind") << "mysql:host=db" << false << "\"postgresql:KEYWORDS\"";
}

void TestResultsCatalogue::locations()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, shown);
    QString why;
    const auto location = CatalogueLocation::parse(text, &why);
    QCOMPARE(location.has_value(), valid);
    if (valid)
        QVERIFY2(location->description().contains(shown), qPrintable(location->description()));
    else
        QVERIFY2(why.contains(shown), qPrintable(why));
    QVERIFY(!why.contains(QStringLiteral("secret")));
}

// Every value comes back as written: figures to the last bit, undefined ones as undefined, curves,
// the fit or why there is none, and texts that would change a statement built by hand.
void TestResultsCatalogue::entryReadBackExactly()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    const CatalogueEntry written = jvEntry(QStringLiteral("Cell'; DELETE FROM runs; -- \"7\""));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    catalogue.write(written);
    const auto read = catalogue.read(written.run.id);
    QVERIFY(read);
    QCOMPARE(read->toBytes(), written.toBytes());
    QVERIFY(!catalogue.read(RunId::make()));
    QCOMPARE(catalogue.version(), ResultsSchema::kVersion);
}

// A lifetime run arrives in pieces, some of them twice (an entry retried after a lost answer):
// one run, one row a sweep, the end and the latest T80 summary filled in.
void TestResultsCatalogue::writtenAgainAddsNothing()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    CatalogueEntry start;
    start.run = jvEntry(QString()).run;
    start.run.tab = QStringLiteral("lifetime");
    start.run.ended.reset();
    start.run.files = QStringList{QStringLiteral("/data/Cell Pixel 1.csv")};
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    catalogue.write(start);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        CatalogueEntry entry = start;
        entry.run.files.clear();
        CatalogueEntry::Sweep sweep;
        sweep.cycle = cycle;
        sweep.id = SweepId{1, false};
        sweep.elapsed = cycle * 60.0;
        sweep.figures = MetricRecord{15.0 - cycle, 70, -0.02, 0.9, 0.015, 0, 0, 2000, 6};
        entry.sweeps << sweep;
        entry.crossings << CatalogueEntry::Crossings{SweepId{1, false}, 14.0, std::nullopt, 14.0, std::nullopt, cycle};
        catalogue.write(entry);
        catalogue.write(entry);
    }
    CatalogueEntry end = start;
    end.run.ended = kStart.addSecs(200);
    end.crossings << CatalogueEntry::Crossings{SweepId{1, false}, 14.0, 150.0, 14.0, 150.0, 0};
    catalogue.write(end);
    catalogue.write(start); // a start written late leaves the end as it is
    QCOMPARE(count(scratch, QStringLiteral("runs")), 1);
    QCOMPARE(count(scratch, QStringLiteral("sweeps")), 3);
    QCOMPARE(count(scratch, QStringLiteral("crossings")), 1);
    const auto read = catalogue.read(start.run.id);
    QVERIFY(read);
    QCOMPARE(read->run.ended, std::optional<QDateTime>(kStart.addSecs(200)));
    QCOMPARE(read->run.files, start.run.files);
    QCOMPARE(read->sweeps.size(), 3);
    QCOMPARE(read->sweeps[2].figures->pce, 12.0);
    QCOMPARE(read->crossings.first().t80, std::optional<double>(150.0));
}

// A catalogue made by the first version keeps its runs and gains what came after: each run gets
// the id its settings file gives it (as an import of its files would) or, without one, its old
// key's; older stations can no longer write to it.
void TestResultsCatalogue::olderCatalogueBroughtUpToDate()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    // A run as the first version wrote it.
    const QString sweepRows =
        QStringLiteral("Voltage Increment (V),-0.02\r\nSettle Time (s),0.1\r\nIllumination (mW/cm^-2),100.0\r\n"
                       "Pixel Area (cm^2),0.0625\r\n");
    const auto olderRun = [&](const QString &label, const QDateTime &started) {
        return run(scratch, QStringLiteral("INSERT INTO runs (tab, host, started, program, address, board, label,"
                                           " folder, settings) VALUES ('jv', 'station-3', '%1', '1.7.0', '', '',"
                                           " '%2', '/data', '%3Started,%1')")
                                .arg(ResultsCatalogue::timeText(started), label, sweepRows));
    };
    {
        ResultsCatalogue first(scratch.location(), QStringLiteral("old"), 1);
        QCOMPARE(first.version(), 1);
        QVERIFY(olderRun(QStringLiteral("Before"), kStart));
        QVERIFY(olderRun(QStringLiteral("With files"), kStart.addSecs(1)));
        QVERIFY(run(scratch, QStringLiteral("INSERT INTO run_files (run_id, name) SELECT id, '/data/Settings/With "
                                            "files (2) J-V Settings.csv' FROM runs WHERE label = 'With files'")));
        QVERIFY(run(scratch, QStringLiteral("INSERT INTO sweeps (run_id, cycle_index, pixel, reverse_sweep, found)"
                                            " SELECT id, 0, 1, 0, 1 FROM runs")));
        QCOMPARE(count(scratch, QStringLiteral("crossings")), -1); // not there yet
    }
    ResultsCatalogue now(scratch.location(), QStringLiteral("new"));
    QCOMPARE(now.version(), ResultsSchema::kVersion);
    QCOMPARE(count(scratch, QStringLiteral("run_devices WHERE devices = 1")), 2); // each run's sweep packed
    const auto read = now.read(RunId::ofKey(QStringLiteral("station-3"), QStringLiteral("jv"), kStart));
    QVERIFY(read);
    QCOMPARE(read->run.label, QStringLiteral("Before"));
    QCOMPARE(read->sweeps.size(), 1); // its children still its own
    const auto withFiles = now.read(
        RunId::ofFiles(QStringLiteral("jv"), QStringLiteral("With files (2) J-V Settings.csv"),
                       sweepRows + QStringLiteral("Started,%1").arg(ResultsCatalogue::timeText(kStart.addSecs(1)))));
    QVERIFY(withFiles);
    QCOMPARE(withFiles->run.label, QStringLiteral("With files"));
    // What a lab searches by, from the settings file's text: 0.02 V each 0.1 s.
    QCOMPARE(withFiles->run.pixel_area, std::optional<double>(0.0625));
    QCOMPARE(withFiles->run.illumination, std::optional<double>(100.0));
    QCOMPARE(withFiles->run.scan_rate, std::optional<double>(0.02 / 0.1));
    QCOMPARE(count(scratch, QStringLiteral("runs WHERE label_lower = 'before'")), 1);
    QVERIFY(!olderRun(QStringLiteral("Before, older station"), kStart.addSecs(2))); // it names no run
    CatalogueEntry stabilised = jvEntry(QStringLiteral("After"), kStart.addDays(1));
    stabilised.run.tab = QStringLiteral("stabilised");
    stabilised.sweeps.clear();
    stabilised.stabilised << CatalogueEntry::Stabilised{
        3, 1200, QStringLiteral("/data/After Stabilised Data.csv"), 14.2, 0.0142, 0.78, 60, true, 99.1, -0.01, 1e-5};
    now.write(stabilised);
    QCOMPARE(now.read(stabilised.run.id)->toBytes(), stabilised.toBytes());
    QCOMPARE(count(scratch, QStringLiteral("runs")), 3);
    QCOMPARE(ResultsCatalogue(scratch.location(), QStringLiteral("again")).version(), ResultsSchema::kVersion);
}

// Two runs of one station and tab started in the same second stay two runs, each with its own
// label and figures.
void TestResultsCatalogue::twoRunsInOneSecondStayTwo()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    CatalogueEntry first = jvEntry(QStringLiteral("Instrument A"));
    CatalogueEntry second = jvEntry(QStringLiteral("Instrument B"));
    second.sweeps[0].figures->pce = 9.5;
    catalogue.write(first);
    catalogue.write(second);
    QCOMPARE(count(scratch, QStringLiteral("runs")), 2);
    QCOMPARE(catalogue.read(first.run.id)->toBytes(), first.toBytes());
    QCOMPARE(catalogue.read(second.run.id)->toBytes(), second.toBytes());
}

// A lab's server with a role per station, members of the role that owns the database: the first
// station makes the tables as that role, another upgrades them, and each writes and reads the
// other's runs.
void TestResultsCatalogue::stationRolesShareTheCatalogue()
{
    const QStringList stations = qEnvironmentVariable("PHOTREL_TEST_POSTGRES_STATIONS").split(' ', Qt::SkipEmptyParts);
    const QString lab = qEnvironmentVariable("PHOTREL_TEST_POSTGRES_LAB_ROLE");
    if (stations.size() < 2 || lab.isEmpty())
        QSKIP("no station roles on the test server (scripts/test makes them)");
    ScratchCatalogue scratch(QStringLiteral("PostgreSQL"), ScratchCatalogue::Made::Now, lab);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    {
        ResultsCatalogue first(scratch.locationAs(stations[0]), QStringLiteral("station a"), 3);
        QCOMPARE(first.version(), 3);
    }
    ResultsCatalogue second(scratch.locationAs(stations[1]), QStringLiteral("station b")); // upgrades
    QCOMPARE(second.version(), ResultsSchema::kVersion);
    ResultsCatalogue first(scratch.locationAs(stations[0]), QStringLiteral("station a again"));
    CatalogueEntry fromA = jvEntry(QStringLiteral("From A"));
    CatalogueEntry fromB = jvEntry(QStringLiteral("From B"));
    first.write(fromA);
    second.write(fromB);
    QCOMPARE(first.read(fromB.run.id)->run.label, QStringLiteral("From B"));
    QCOMPARE(second.read(fromA.run.id)->run.label, QStringLiteral("From A"));
    QCOMPARE(count(scratch, QStringLiteral("pg_tables WHERE tablename = 'runs' AND tableowner = '%1'").arg(lab)), 1);
}

// Two stations (threads with connections of their own) writing at once lose nothing.
void TestResultsCatalogue::twoWritersAtOnce()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue(scratch.location(), QStringLiteral("made")); // both find it made
    const auto station = [&scratch](int number) {
        ResultsCatalogue catalogue(scratch.location(), QStringLiteral("station %1").arg(number));
        for (int run = 0; run < 25; ++run) {
            CatalogueEntry entry = jvEntry(QStringLiteral("Run %1").arg(run), kStart.addSecs(run));
            entry.run.host = QStringLiteral("station-%1").arg(number);
            catalogue.write(entry);
        }
    };
    std::thread one(station, 1);
    std::thread two(station, 2);
    one.join();
    two.join();
    QCOMPARE(count(scratch, QStringLiteral("runs")), 50);
    QCOMPARE(count(scratch, QStringLiteral("sweeps")), 150);
    QCOMPARE(count(scratch, QStringLiteral("curves")), 100);
}

void TestResultsCatalogue::unreachableSaysWhy_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("said");
    QTest::newRow("a server that is not there")
        << "postgresql:host=/nonexistent/socket/folder port=5432 user=photrel dbname=photrel"
        << "the PostgreSQL database photrel on /nonexistent/socket/folder:5432 as photrel";
    QTest::newRow("a file in a missing folder") << "sqlite:/nonexistent/folder/Results.sqlite"
                                                << "the SQLite file /nonexistent/folder/Results.sqlite";
}

void TestResultsCatalogue::unreachableSaysWhy()
{
    QFETCH(QString, setting);
    QFETCH(QString, said);
    try {
        ResultsCatalogue catalogue(*CatalogueLocation::parse(setting), QStringLiteral("test"));
        QFAIL("opened");
    } catch (const ResultsCatalogue::Error &error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.startsWith(QStringLiteral("cannot open ") + said + QStringLiteral(": ")), qPrintable(text));
        QVERIFY2(text.size() > QString(QStringLiteral("cannot open ") + said + QStringLiteral(": ")).size() + 3,
                 qPrintable(text)); // the database's own reason follows
    }
}

// What waits on disk comes back whole, and damage is refused rather than read as figures.
void TestResultsCatalogue::entryBytesRoundTrip()
{
    const CatalogueEntry entry = jvEntry(QStringLiteral("Cell"));
    const QByteArray bytes = entry.toBytes();
    QCOMPARE(CatalogueEntry::fromBytes(bytes).toBytes(), bytes);
    QByteArray damaged = bytes;
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 1);
    QVERIFY_EXCEPTION_THROWN(CatalogueEntry::fromBytes(damaged), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(CatalogueEntry::fromBytes(bytes.left(bytes.size() - 3)), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(CatalogueEntry::fromBytes(QByteArray("Key,Value\n")), std::runtime_error);

    // An entry that waited on disk for the first format, which kept no id: its run's settings
    // file names it, as an import of the files would.
    CatalogueEntry::Run run = entry.run;
    run.files << QStringLiteral("/data/batch 7/Settings/Cell (3) J-V Settings.csv");
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << run.tab << run.host << run.started << true << *run.ended << run.program << run.address << run.board
        << run.label << run.folder << run.settings << run.files << quint32(0) << quint32(0) << quint32(0);
    QByteArray first = "Photrel catalogue entry 1\n";
    QDataStream tail(&first, QIODevice::Append);
    tail.setVersion(QDataStream::Qt_5_15);
    tail << quint32(crc32(0L, reinterpret_cast<const Bytef *>(payload.constData()), uInt(payload.size()))) << payload;
    const CatalogueEntry read = CatalogueEntry::fromBytes(first);
    QCOMPARE(read.run.label, run.label);
    QCOMPARE(read.run.id,
             RunId::ofFiles(QStringLiteral("jv"), QStringLiteral("Cell (3) J-V Settings.csv"), run.settings));
}

void TestResultsCatalogue::runsFoundByFilter_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ResultsCatalogue::Filter>("filter");
    QTest::addColumn<QStringList>("labels");
    using Filter = ResultsCatalogue::Filter;
    const QStringList all = {"50%_done", "batch b 2", "Batch B 1", "Batch A 2", "Batch A 1"};
    for (const QString kind : {"SQLite", "PostgreSQL"}) {
        const auto row = [&kind](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(kind), name) << kind;
        };
        row("everything, newest first") << Filter{} << all;
        row("label in any case") << Filter{"BATCH B", {}, {}, {}, {}, 0} << QStringList{"batch b 2", "Batch B 1"};
        row("% and _ as themselves") << Filter{"0%_", {}, {}, {}, {}, 0} << QStringList{"50%_done"};
        row("a pattern's wildcard finds nothing") << Filter{"a_2", {}, {}, {}, {}, 0} << QStringList{};
        row("since, until") << Filter{{}, kStart.addDays(1), kStart.addDays(3), {}, {}, 0}
                            << QStringList{"Batch B 1", "Batch A 2"};
        row("tab and host") << Filter{{}, {}, {}, "stabilised", "station-3", 0} << QStringList{"batch b 2"};
        row("the newest two") << Filter{"batch", {}, {}, {}, {}, 2} << QStringList{"batch b 2", "Batch B 1"};
    }
}

void TestResultsCatalogue::runsFoundByFilter()
{
    QFETCH(QString, kind);
    QFETCH(ResultsCatalogue::Filter, filter);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    const QStringList labels = {"Batch A 1", "Batch A 2", "Batch B 1", "batch b 2", "50%_done"};
    for (int day = 0; day < labels.size(); ++day) {
        CatalogueEntry entry = jvEntry(labels[day], kStart.addDays(day));
        if (day == 3)
            entry.run.tab = QStringLiteral("stabilised");
        catalogue.write(entry);
    }
    QStringList found;
    for (const ResultsCatalogue::RunRow &run : catalogue.runs(filter))
        found << run.label;
    QTEST(found, "labels");
}

// The export reads every cycle; the browser's devices a lifetime run's first cycle, each with its
// pixel's T80, beside the J-V sweeps and stabilised pixels.
void TestResultsCatalogue::figuresOfAllOrFirstCycles()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    catalogue.write(jvEntry(QStringLiteral("Cell 1")));
    CatalogueEntry lifetime = emptyEntry(QStringLiteral("lifetime"), QStringLiteral("Cell 2"), kStart.addDays(1));
    for (int cycle = 1; cycle <= 3; ++cycle)
        lifetime.sweeps << cycleSweep(cycle, SweepId{2, false});
    lifetime.crossings << CatalogueEntry::Crossings{SweepId{2, false}, 15.0, 1800.5, 15.0, 1799.0, 0};
    catalogue.write(lifetime);
    CatalogueEntry stabilised = emptyEntry(QStringLiteral("stabilised"), QStringLiteral("Cell 3"), kStart.addDays(2));
    stabilised.stabilised << kHeldPixel;
    catalogue.write(stabilised);

    const QStringList headers = ResultsCatalogue::figureHeaders();
    const auto rows = [&](ResultsCatalogue::Cycles cycles, int limit = 0) {
        QStringList seen;
        ResultsCatalogue::Filter filter;
        filter.limit = limit;
        catalogue.figures(
            filter,
            [&](const ResultsCatalogue::FigureRow &row) {
                seen << QStringLiteral("%1 %2/%3 PCE %4 T80 %5 stabilised %6 %7")
                            .arg(row.run.label)
                            .arg(row.cycle)
                            .arg(row.id.text())
                            .arg(row.values[headers.indexOf("PCE (%)")].value_or(-1))
                            .arg(row.values[headers.indexOf("T80 (s)")].value_or(-1))
                            .arg(row.values[headers.indexOf("Stabilised PCE (%)")].value_or(-1))
                            .arg(row.readings.value_or(-1));
            },
            cycles);
        return seen;
    };
    const QStringList jv = {"Cell 1 0/1 PCE 0.333333 T80 -1 stabilised -1 -1",
                            "Cell 1 0/1 Reverse PCE -1 T80 -1 stabilised -1 -1",
                            "Cell 1 0/2 PCE -1 T80 -1 stabilised -1 -1"};
    const QStringList last = {"Cell 3 0/4 PCE -1 T80 -1 stabilised 14.5 600"};
    const QString cycle1 = "Cell 2 1/2 PCE 15 T80 1800.5 stabilised -1 -1";
    QCOMPARE(rows(ResultsCatalogue::Cycles::First), jv + QStringList{cycle1} + last);
    const QStringList cycles = {cycle1, "Cell 2 2/2 PCE 14 T80 1800.5 stabilised -1 -1",
                                "Cell 2 3/2 PCE 13 T80 1800.5 stabilised -1 -1"};
    QCOMPARE(rows(ResultsCatalogue::Cycles::All), jv + cycles + last);
    // The newest runs alone.
    QCOMPARE(rows(ResultsCatalogue::Cycles::First, 2), QStringList{cycle1} + last);
}

// A dark curve's fit has no photocurrent: its figure row leaves Jph undefined, as the Diode Fit
// file leaves its cell empty; a fit under light keeps its own.
void TestResultsCatalogue::aDarkFitHasNoPhotocurrent()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    CatalogueEntry dark = jvEntry(QStringLiteral("Dark"));
    dark.sweeps[0].fit->dark = true;
    dark.sweeps[0].fit->value.jph = 0;
    catalogue.write(dark);
    catalogue.write(jvEntry(QStringLiteral("Light"), kStart.addDays(1)));
    const int jph = int(ResultsCatalogue::figureHeaders().indexOf(QStringLiteral("Diode Fit Jph (A.cm^-2)")));
    QStringList seen;
    catalogue.figures(ResultsCatalogue::Filter{}, [&](const ResultsCatalogue::FigureRow &row) {
        if (row.id == SweepId{1, false})
            seen << row.run.label + QLatin1Char(' ') +
                        (row.values[jph] ? QString::number(*row.values[jph]) : QStringLiteral("none"));
    });
    QCOMPARE(seen, (QStringList{"Dark none", "Light 0.021"}));
}

// The Results tab's devices are the first figures, newest run first, each run's as its latest entry
// left them; a run an older program wrote (nothing packed) or whose packed figures are damaged is
// read from its rows.
void TestResultsCatalogue::devicesAreTheFirstFigures()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("test"));
    CatalogueEntry dark = jvEntry(QStringLiteral("Dark"));
    dark.sweeps[0].fit->dark = true;
    catalogue.write(dark);
    const CatalogueEntry lifetime = emptyEntry(QStringLiteral("lifetime"), QStringLiteral("Ageing"), kStart.addDays(1));
    for (int cycle = 1; cycle <= 2; ++cycle) {
        CatalogueEntry entry = lifetime;
        entry.sweeps << cycleSweep(cycle, SweepId{3, false}) << cycleSweep(cycle, SweepId{3, true});
        // T80 known only from the second cycle's entry on.
        entry.crossings << CatalogueEntry::Crossings{
            SweepId{3, false}, 15.0, cycle == 2 ? std::optional<double>(1200.0) : std::nullopt, 15.0, {}, 0};
        catalogue.write(entry);
    }
    CatalogueEntry stabilised = emptyEntry(QStringLiteral("stabilised"), QStringLiteral("Held"), kStart.addDays(2));
    stabilised.stabilised << kHeldPixel
                          << CatalogueEntry::Stabilised{2, 0, "/data/y.csv", {}, {}, {}, {}, {}, {}, {}, {}};
    catalogue.write(stabilised);
    catalogue.write(emptyEntry(QStringLiteral("jv"), QStringLiteral("Nothing measured"), kStart.addDays(3)));
    catalogue.write(jvEntry(QStringLiteral("Older program"), kStart.addDays(4)));
    catalogue.write(jvEntry(QStringLiteral("Damaged"), kStart.addDays(5)));
    QVERIFY(run(scratch, QStringLiteral("DELETE FROM run_devices WHERE run_id IN"
                                        " (SELECT id FROM runs WHERE label = 'Older program')")));
    QVERIFY(run(scratch, QStringLiteral("UPDATE run_devices SET devices = 2 WHERE run_id IN"
                                        " (SELECT id FROM runs WHERE label = 'Damaged')")));

    const auto described = [](const ResultsCatalogue::FigureRow &row) {
        QStringList values;
        for (const std::optional<double> &value : row.values)
            values << (value ? QString::number(*value, 'g', 17) : QStringLiteral("-"));
        return QStringLiteral("%1 %2 %3 %4/%5 %6 %7 %8")
            .arg(row.run.uuid, row.run.label, row.run.started.toString(Qt::ISODate))
            .arg(row.cycle)
            .arg(row.id.text())
            .arg(row.stabilised ? QString::number(*row.stabilised) : QStringLiteral("-"))
            .arg(row.readings ? QString::number(*row.readings) : QStringLiteral("-"))
            .arg(values.join(QLatin1Char(' ')));
    };
    for (const int limit : {0, 3}) {
        ResultsCatalogue::Filter filter;
        filter.limit = limit;
        QVector<QStringList> byRun; // oldest run first, as figures() gives them
        catalogue.figures(
            filter,
            [&](const ResultsCatalogue::FigureRow &row) {
                if (byRun.isEmpty() || !byRun.last().first().startsWith(row.run.uuid))
                    byRun.append(QStringList());
                byRun.last() << described(row);
            },
            ResultsCatalogue::Cycles::First);
        QStringList expected;
        for (auto run = byRun.crbegin(); run != byRun.crend(); ++run)
            expected += *run;
        QStringList devices;
        for (const ResultsCatalogue::FigureRow &row : catalogue.devices(filter))
            devices << described(row);
        QCOMPARE(devices, expected);
        QCOMPARE(devices.size(), limit == 0 ? 3 + 2 + 2 + 3 + 3 : 3 + 3);
    }
    const int t80 = int(ResultsCatalogue::figureHeaders().indexOf(QStringLiteral("T80 (s)")));
    const auto ageing = catalogue.devices(ResultsCatalogue::Filter{QStringLiteral("Ageing"), {}, {}, {}, {}, 0});
    QCOMPARE(ageing.size(), 2);
    QCOMPARE(ageing[0].values[t80], std::optional<double>(1200.0));
}

QTEST_MAIN(TestResultsCatalogue)
#include "tst_resultscatalogue.moc"
