/*
 * Drives the photrel binary's results command as a child process and checks exit status, standard
 * output and standard error. The runs of importOnceThenExport and wrongCommandsRefused go through
 * run(), which returns an Outcome and points the child at a temporary home and at the catalogue of
 * the calling test. importOnceThenExport is one long sequence on one scratch catalogue: each
 * import builds on the one before, and the exports read what both imports left, so its steps can't
 * be reordered. wrongCommandsRefused takes one bad command per row and also checks that no
 * catalogue file appears.
 */
#include "ScratchCatalogue.h"

#include <QProcess>
#include <QtTest>

namespace {

struct Outcome
{
    // Stays -1 when the program does not finish in time or ends by a crash, so it can't be
    // mistaken for the exit codes 0, 1 and 2 that the tests expect.
    int status = -1;
    QString out;
    QString err;
};

// Makes the parent folders first, so a name such as "week 2/Settings/x.csv" needs no setup. The
// QFile closes and flushes when it leaves scope, so a program started afterwards reads the whole
// text.
void write(const QDir &folder, const QString &name, const QByteArray &text)
{
    folder.mkpath(QFileInfo(folder.filePath(name)).path());
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

// Only the start time differs between the runs; the host name station-3 comes back in the Host
// column of every exported row.
QByteArray settings(const QByteArray &started)
{
    return "Illumination (mW/cm^-2),100.0\r\nStarted," + started +
           "\r\nProgram Version,1.7.0.0\r\nInstrument Address,192.0.2.7\r\nBoard Label,M1\r\nHost Name,station-3\r\n";
}

} // namespace

// `photrel results`: runs' files read into a catalogue once, the figures of the runs asked for
// written as one table, and wrong commands refused; on SQLite and on the PostgreSQL server.
class TestResultsCommand : public QObject
{
    Q_OBJECT

private slots:
    // One row for each kind of catalogue that ScratchCatalogue offers; the test fetches the column
    // "kind" and skips a kind that is not usable here.
    void importOnceThenExport_data() { ScratchCatalogue::addRows(); }
    void importOnceThenExport();
    void wrongCommandsRefused_data();
    void wrongCommandsRefused();

private:
    Outcome run(const QStringList &arguments, const QString &catalogue);
    // Shared by all runs of the class, and deleted with the test object. It stands in for the
    // user's home, so the child does not take the real one from HOME or LOCALAPPDATA.
    QTemporaryDir m_home;
};

// Starts the program with "results" put before the given arguments, waits up to a minute and
// collects what it wrote.
Outcome TestResultsCommand::run(const QStringList &arguments, const QString &catalogue)
{
    QProcess process;
    // Begins with the whole system environment, since a bare one could lack what the program needs
    // to load and start; the three values inserted below replace any that the caller's shell has
    // set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("LOCALAPPDATA", m_home.path());
    environment.insert("PHOTREL_RESULTS_DATABASE", catalogue);
    process.setProcessEnvironment(environment);
    process.start(PHOTREL_BINARY, QStringList{"results"} + arguments);
    Outcome outcome;
    // A program that could not start or still runs after 60 s gives the default Outcome: status -1
    // and both texts empty. The QProcess destructor then kills a child that is still running.
    if (!process.waitForFinished(60000))
        return outcome;
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Three runs are written and imported, with one of them unreadable; that one is mended and the
// import repeated; then the table is exported under different filters, and at last to an output
// that can't be written.
void TestResultsCommand::importOnceThenExport()
{
    QFETCH(QString, kind);
    ScratchCatalogue scratch(kind);
    if (!scratch.usable())
        QSKIP(qPrintable(scratch.why()));
    QTemporaryDir data;
    const QDir folder(data.path());
    // Each run has a settings file in a Settings folder and its data files one folder up, tied
    // together by the start of the name, here "Batch A 1".
    write(folder, "Settings/Batch A 1 J-V Settings.csv", settings("2026-12-01T10:00:00+00:00"));
    // The shunt resistance is left empty between the two last commas, and must come out as an
    // empty cell rather than as 0.
    write(
        folder, "Batch A 1 Metrics.csv",
        "Pixel,PCE (%),FF (%),Jsc,Voc,Pmax,Vmp,Jmp,Rsh,Rs\r\nPixel 2,14.5,72.25,-0.02,0.9,0.0145,0.7,-0.0207,,6.5\r\n");
    // The second run lies in a subfolder, so the import has to search below the folder it is
    // given. Its start carries the offset +01:00 and is exported as 08:30 UTC.
    write(folder, "week 2/Settings/Batch B 1 Stabilised Current Settings.csv", settings("2026-12-08T09:30:00+01:00"));
    // Two rows of readings, which give the 2 in the Readings column of the export.
    write(folder, "week 2/Batch B 1 Stabilised Current Data.csv",
          "Pixel 4,,\r\nT (s),V (V),J (A/cm^2)\r\n0.0,0.7,-0.02\r\n0.5,0.71,-0.0201\r\n");
    // Of these figures, Over, Drift and Spread do not appear in the exported row, and Tracking
    // comes before Stabilised there.
    write(folder, "week 2/Batch B 1 Stabilised PCE.csv",
          "Pixel,PCE,Power,Voltage,Over,Stabilised,Tracking,Drift,Spread\r\n"
          "Pixel 4,14.25,0.01425,0.71,0.3,True,99.5,0.25,1e-06\r\n");
    // The settings can be read but the metrics hold a word where a number belongs, which makes
    // this the one run the import can't read.
    write(folder, "Settings/Broken J-V Settings.csv", settings("2026-12-02T10:00:00+00:00"));
    write(folder, "Broken Metrics.csv", "Pixel,PCE (%)\r\nPixel 1,lots\r\n");

    // One unreadable run makes the exit status 1, yet the two others are still imported. Only the
    // end of the output is compared, as further progress lines may come before it.
    const Outcome first = run({"import", data.path()}, scratch.setting());
    QCOMPARE(first.status, 1);
    QVERIFY2(first.out.endsWith("progress: 3 of 3 runs read (100 %)\n"
                                "message: 2 runs imported, 0 already in the catalogue, 1 could not be read\n"),
             qPrintable(first.out));
    QCOMPARE(first.err, "error: cannot import " + folder.filePath("Settings/Broken J-V Settings.csv") +
                            ": Broken Metrics.csv, row 2: \"lots\" is not a number\n");
    // Without its metrics file the run is left with settings alone, which is enough to import it.
    // The second import therefore counts 1 new run and 2 already known, and exits with 0.
    QFile::remove(folder.filePath("Broken Metrics.csv"));
    const Outcome again = run({"import", data.path()}, scratch.setting());
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.endsWith("message: 1 runs imported, 2 already in the catalogue, 0 could not be read\n"),
             qPrintable(again.out));

    const QString headers =
        "Started,Ended,Tab,Host,Label,Folder,Cycle,Pixel,Elapsed (s),PCE (%),FF (%),Jsc (A.cm^-2),Voc (V),"
        "Maximum Power (W.cm^-2),Vmp (V),Jmp (A.cm^-2),R Shunt (Ohm.cm^2),R Series (Ohm.cm^2),Hysteresis Index,"
        "Diode Fit n,Diode Fit J0 (A.cm^-2),Diode Fit Rs (Ohm.cm^2),Diode Fit Rsh (Ohm.cm^2),"
        "Diode Fit Jph (A.cm^-2),T80 (s),TS80 (s),Stabilised PCE (%),Stabilised Power (W.cm^-2),"
        "Stabilised Voltage (V),Tracking Efficiency (%),Stabilised,Readings\r\n";
    // The folder column holds the folder above Settings, the start is in UTC, and a figure that
    // the run lacks is an empty cell.
    const QString batchA = "2026-12-01T10:00:00Z,,jv,station-3,Batch A 1," + data.path() +
                           ",,Pixel 2,,14.5,72.25,-0.02,0.9,0.0145,0.7,-0.0207,,6.5,,,,,,,,,,,,,,\r\n";
    const QString batchB = "2026-12-08T08:30:00Z,,stabilised,station-3,Batch B 1," + folder.filePath("week 2") +
                           ",,Pixel 4,,,,,,,,,,,,,,,,,,,14.25,0.01425,0.71,99.5,True,2\r\n";
    // Batch A, the earlier start, must come first and Batch B last. Three line ends are the header
    // and these two rows.
    const Outcome all = run({"export"}, scratch.setting());
    QCOMPARE(all.status, 0);
    QVERIFY2(all.out.startsWith(headers + batchA), qPrintable(all.out));
    QVERIFY2(all.out.endsWith(batchB), qPrintable(all.out));
    QCOMPARE(all.out.count("\r\n"), 3); // the broken run, read at last, has no figures: no row
    // "batch b" finds "Batch B 1": a label is matched by a part of it and without regard to case.
    const Outcome byLabel = run({"export", "--label", "batch b", "--format", "csv"}, scratch.setting());
    QCOMPARE(byLabel.out, headers + batchB);
    // One second after the start of the mended run and a day after Batch A, so only Batch B is
    // left.
    const Outcome since = run({"export", "--since", "2026-12-02T10:00:01Z"}, scratch.setting());
    QCOMPARE(since.out, headers + batchB);
    // Times of day and offsets count: B started at 08:30 UTC, 09:30 at +01:00.
    const QVector<QPair<QStringList, QString>> windows = {
        {{"--since", "2026-12-08T09:30+01:00"}, headers + batchB},
        {{"--since", "2026-12-08T09:31+01:00"}, headers},
        {{"--until", "2026-12-08T09:30+01:00"}, headers + batchA},
        {{"--since", "2026-12-01T10:00Z", "--until", "2026-12-01T10:00:01.500Z"}, headers + batchA},
        {{"--until", "2026-12-01"}, headers}};
    // The first and third windows use the exact start of B: --since takes in a run that starts at
    // that moment, --until leaves it out. The fourth has a fraction of a second in its end, and
    // the last, a bare date, leaves out A although A started on that day.
    for (const auto &[options, table] : windows) {
        const Outcome window = run(QStringList{"export"} + options, scratch.setting());
        QVERIFY2(window.status == 0, qPrintable(window.err));
        QVERIFY2(window.out == table, qPrintable(options.join(' ') + ":\n" + window.out));
    }
    const Outcome none = run({"export", "--label", "%"}, scratch.setting()); // a % in a label is a %
    QCOMPARE(none.out, headers);

    // A table that cannot be written whole is a failure, said.
    QProcess full;
    // Set up by hand because run() always captures standard output, and here it has to go
    // elsewhere.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("PHOTREL_RESULTS_DATABASE", scratch.setting());
    full.setProcessEnvironment(environment);
    // Writing to /dev/full fails on Linux as if the disk were full. Only standard output is
    // redirected, so the error text can still be read from the process below.
    full.setStandardOutputFile("/dev/full");
    full.start(PHOTREL_BINARY, {"results", "export"});
    QVERIFY(full.waitForFinished(60000));
    QCOMPARE(full.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(full.readAllStandardError()),
             QString("error: the table could not be written to standard output\n"));
}

void TestResultsCommand::wrongCommandsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The beginning of the expected message, as the test uses startsWith; a row can give a shorter
    // text than the program prints, as the later date rows do.
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList{} << "Usage: photrel results import DIR...";
    QTest::newRow("another verb") << QStringList{"delete"} << "error: give import or export, not 'delete'";
    QTest::newRow("no folder") << QStringList{"import"} << "error: give the folders to import";
    QTest::newRow("not a folder") << QStringList{"import", "/no/such/folder"}
                                  << "error: '/no/such/folder' is not a folder";
    QTest::newRow("another format") << QStringList{"export", "--format", "xlsx"}
                                    << "error: the format is csv, not 'xlsx'";
    QTest::newRow("a date that is none") << QStringList{"export", "--since", "last week"}
                                         << "error: 'last week' is not an ISO 8601 date (2026-12-01) or date and time";
    QTest::newRow("an hour without minutes")
        << QStringList{"export", "--until", "2026-12-01T14"} << "error: '2026-12-01T14' is not an ISO 8601 date";
    QTest::newRow("a date with more after it") << QStringList{"export", "--since", "2026-12-01 and later"}
                                               << "error: '2026-12-01 and later' is not an ISO 8601 date";
    // Well formed, but February has no 30th: the form of the date alone is not enough to pass.
    QTest::newRow("a day that is none") << QStringList{"export", "--since", "2026-02-30"}
                                        << "error: '2026-02-30' is not an ISO 8601 date";
    QTest::newRow("an option twice") << QStringList{"export", "--since", "2026-12-01", "--since", "2026-12-02"}
                                     << "error: --since is given more than once";
    QTest::newRow("an option without value") << QStringList{"export", "--label"} << "error: --label needs a value";
    QTest::newRow("an unknown option") << QStringList{"export", "--after", "2026-12-01"}
                                       << "error: unknown option '--after'";
}

void TestResultsCommand::wrongCommandsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // All rows name the same file in the shared home, and no row may create it.
    const Outcome outcome = run(arguments, "sqlite:" + m_home.filePath("never.sqlite"));
    // A command that is refused exits with 2, apart from the 1 of a command that was understood
    // but failed.
    QCOMPARE(outcome.status, 2);
    QVERIFY2(outcome.err.startsWith(error), qPrintable(outcome.err));
    QVERIFY(!QFile::exists(m_home.filePath("never.sqlite"))); // refused before the catalogue is opened
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp file;
// without it the meta-object code would be missing at link time.
QTEST_MAIN(TestResultsCommand)
#include "tst_resultscommand.moc"
