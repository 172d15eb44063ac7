/*
 * Runs the program from start to exit and checks what a script could see of it: the exit status,
 * the two output streams and the files left behind. Qt Test calls init() before each test and
 * cleanup() after it, so no test shares a simulator, profiles or folders with another. A test
 * starts the program through the harness, waits for its outcome, and compares that with the
 * profile it ran. Problems beside the measurement, such as a missing journal or a silent
 * catalogue, must appear as warnings and leave the status at 0.
 */
#include "HeadlessProgram.h"
#include "ScriptedPeer.h"

#include "storage/ProfileStore.h"

#include <QDirIterator>
#include <QtTest>

#include <memory>

// `photrel run` as a script would use it: the help and runs that end on their own.
class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Called after a failed test too, so a child still running is killed and the temporary folders
    // go.
    void cleanup() { m_run.reset(); }
    void helpListsTheRunCommand();
    void jvRunWritesTheTabsFiles();
    void lifetimeRunWritesItsFiles();
    void aRunWithoutItsJournalStillSucceeds();
    void aCatalogueThatNeverAnswersIsAWarning();

private:
    std::unique_ptr<HeadlessProgram> m_run;
};

void TestHeadless::init()
{
    m_run = std::make_unique<HeadlessProgram>();
    // A failure here makes Qt Test pass over the test function itself.
    QVERIFY(m_run->valid());
}

void TestHeadless::helpListsTheRunCommand()
{
    // The outcome is a copy, so it stays usable after the next start() has replaced the process.
    const HeadlessProgram::Outcome help = m_run->finish(m_run->start({"--help"}));
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains("photrel run MODE --profile NAME [--address A] [--dir DIR] [--label L]"));
    QVERIFY(help.out.contains("Exit status:"));
    const HeadlessProgram::Outcome version = m_run->finish(m_run->start({"--version"}));
    QCOMPARE(version.status, 0);
    // Anchored at both ends: one line with a four-part number, and nothing else.
    QVERIFY2(version.out.contains(QRegularExpression("^photrel \\d+\\.\\d+\\.\\d+\\.\\d+\n$")),
             qPrintable(version.out));
    const HeadlessProgram::Outcome extra = m_run->finish(m_run->start({"--version", "extra"}));
    // A wrong command line has its own status, 2, and is explained on the error stream alone, so a
    // script reading the output gets nothing.
    QCOMPARE(extra.status, 2);
    QVERIFY2(extra.err.startsWith("error: --version takes nothing after it, not 'extra'\n"), qPrintable(extra.err));
    QCOMPARE(extra.out, QString());
}

void TestHeadless::jvRunWritesTheTabsFiles()
{
    // The address is given although the profile holds the same one, and the label replaces the
    // profile's in the file names.
    const HeadlessProgram::Outcome run = m_run->finish(
        m_run->start({"run", "jv", "--profile", "Quick", "--address", m_run->instrument(), "--label", "Cell A"}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split('\n');
    QCOMPARE(lines.first(), QString("progress: Setting up (0 %)"));
    QVERIFY(lines.contains("message: Measurement started"));
    // Two of the four sweeps are done when pixel 3 begins, hence 50 %; the 12 steps are 0.0 to 1.1
    // V by 0.1.
    QVERIFY(lines.contains("progress: Pixel 3 (2 of 2), forward sweep; Step 0 of 12 (50 %)"));
    QVERIFY(run.out.contains(QRegularExpression("message: Voltage scan rate: [0-9.]+ V.s-1\n")));
    QVERIFY(!run.out.contains("<sup>")); // the program's markup is the window's, not the terminal's
    // The output ends in a line break, so split() leaves an empty last item and the last message
    // is the one before it.
    QCOMPARE(lines.value(lines.size() - 2), QString("message: Measurement finished"));
    // The window's "Last Used" is the operator's, not the script's.
    QVERIFY(!QFile::exists(ProfileStore::profilePath(HeadlessProgram::profileFolder("Characterisation"), "Last Used")));

    // The files the tab writes for the same settings.
    QFile dataCsv(m_run->dataFile("Cell A J-V Data.csv"));
    QVERIFY(dataCsv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = dataCsv.readAll().split('\n');
    // Four sweeps of two columns make eight cells, the last one empty. Splitting at the line feed
    // leaves the carriage return on the row.
    QCOMPARE(rows[0], QByteArray("Pixel 1,,Pixel 1 Reverse,,Pixel 3,,Pixel 3 Reverse,\r"));
    // Two heading rows, 12 voltages, and the empty item after the final line break: 15.
    QCOMPARE(rows.size(), 2 + 12 + 1);
    // The first data row is the forward sweep's start at 0.0 V; only the leading digits of the
    // current are compared.
    QVERIFY(rows[2].startsWith("0.0,-0.02"));
    QFile metrics(m_run->dataFile("Cell A Metrics.csv"));
    QVERIFY(metrics.open(QIODevice::ReadOnly));
    // One heading line and one line for each of the four sweeps.
    QCOMPARE(metrics.readAll().count('\n'), 1 + 4);
    QVERIFY(QFile::exists(m_run->dataFile("Cell A Light Temperature Data.csv")));
    QFile settings(m_run->dataFile("Settings/Cell A J-V Settings.csv"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    // The order and wording of these lines are part of the check. Values that the profile "Quick"
    // does not set come from the tab's initial record.
    QVERIFY2(text.startsWith("Current Range,0\r\nSampling Rate,4096\r\nStart Voltage (V),0.0\r\nEnd Voltage (V),1.1\r\n"
                             "Voltage Increment (V),0.1\r\nSettle Time (s),0.0\r\nIllumination (mW/cm^-2),100.0\r\n"
                             "Hysteresis I-V,True\r\nPixel Switching,Automated\r\nPixels to Measure,\"[1, 3]\"\r\n"
                             "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\n"),
             qPrintable(text));
    // Then the run's stamp: when, by which program, on which instrument and host.
    const QStringList stamp = text.section("Inverted Device,False\r\n", 1).split("\r\n");
    // Six stamp lines and the empty item after the last line break. If the settings above did not
    // end as expected, section() would return an empty text and the size would be 1.
    QCOMPARE(stamp.size(), 6 + 1);
    // Whole seconds with the offset from UTC, so the time can be read on a host in another zone.
    QVERIFY2(stamp[0].contains(QRegularExpression(R"(^Started,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")),
             qPrintable(stamp[0]));
    QVERIFY(stamp[1].contains(QRegularExpression(R"(^Program Version,\d+\.\d+\.\d+\.\d+$)")));
    QCOMPARE(stamp[2], "Instrument Address," + m_run->instrument());
    QCOMPARE(stamp[3], QString("Board Label,M1")); // the given address's instrument, asked for its board
    QCOMPARE(stamp[4], "Host Name," + QSysInfo::machineHostName());
    // The fixed 4 and the digit from 8, 9, a or b are the version and variant marks of a random
    // UUID.
    QVERIFY(stamp[5].contains(
        QRegularExpression("^Run ID,[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
}

// A journal that cannot be made (its folder is a file here) is a warning: the files are written,
// and the run succeeds.
void TestHeadless::aRunWithoutItsJournalStillSucceeds()
{
    const QString folder = QDir(m_run->homePath()).filePath("Kavrin/Photrel Run Journals");
    // The folder has to go first, because a plain file of the same name can then take its place
    // and stop the program from making it.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const HeadlessProgram::Outcome run = m_run->finish(
        m_run->start({"run", "jv", "--profile", "Quick", "--address", m_run->instrument(), "--label", "Cell B"}));
    QVERIFY(blocker.remove()); // the later tests' journals
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // The warning may open the error stream or follow another line; both forms tie it to the start
    // of a line.
    QVERIFY2(run.err.contains("\nwarning: The run journal cannot be made (") ||
                 run.err.startsWith("warning: The run journal cannot be made ("),
             qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QVERIFY(QFile::exists(m_run->dataFile("Cell B J-V Data.csv")));
}

// The lab's catalogue server accepts and never answers: the run's files are written, the status
// is the run's, a warning says where the entry waits, and the program ends within its bounds.
void TestHeadless::aCatalogueThatNeverAnswersIsAWarning()
{
    // Answers no bytes whatever it receives. As a local of the test it keeps listening until the
    // run has ended.
    ScriptedPeer silent(ScriptedPeer::Kind::Tcp, [](const QByteArray &) { return std::vector<PeerAction>(); });
    // Has to be set before start(), which copies the environment for the child. The connect
    // timeout keeps the attempt short against the 120 seconds that finish() allows.
    qputenv("PHOTREL_RESULTS_DATABASE",
            QStringLiteral("postgresql:host=127.0.0.1 port=%1 user=station dbname=lab connect_timeout=1")
                .arg(silent.port())
                .toUtf8());
    const HeadlessProgram::Outcome run = m_run->finish(
        m_run->start({"run", "jv", "--profile", "Quick", "--address", m_run->instrument(), "--label", "Cell W"}));
    // Unset before the checks: a failing QVERIFY2 returns at once and would leave the variable to
    // the tests that follow.
    qunsetenv("PHOTREL_RESULTS_DATABASE");
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY(QFile::exists(m_run->dataFile("Cell W J-V Data.csv")));
    // The dot does not match a line break, so the reason and the count of waiting entries must
    // stand in the same warning line.
    QVERIFY2(run.err.contains(QRegularExpression("(^|\n)warning: Results catalogue: .*timeout expired.*1 entry "
                                                 "waiting on disk")),
             qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QDirIterator waiting(QDir(m_run->homePath()).filePath("Kavrin/Catalogue"), {"*.entry"}, QDir::Files,
                         QDirIterator::Subdirectories);
    // One entry, and after it no other: a single run leaves a single file waiting.
    QVERIFY(waiting.hasNext());
    QVERIFY(waiting.next().contains("/Kavrin/Catalogue/"));
    QVERIFY(!waiting.hasNext());
}

void TestHeadless::lifetimeRunWritesItsFiles()
{
    m_run->storeProfile(SettingsTable::Tab::Lifetime, "Lifetime", "None", [](SettingsRecord &s) {
        // With no duration there are no readings to wait for, and the test is about names and
        // headings.
        s.set("LIFETIME", "duration", 0.0); // set up, switch off: the files and their headers only
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
    const QString elsewhere = m_run->dataFile("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    // Only this one name is taken. The run still has to number its whole set alike, so that files
    // of one run can be told from those of another.
    QFile earlier(elsewhere + "/Device 1 T80.csv"); // an earlier run's: this run's files all take (2)
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // The folder given here wins over the data folder stored in the profile.
    const HeadlessProgram::Outcome run = m_run->finish(
        m_run->start({"run", "lifetime", "--profile", "None", "--address", m_run->instrument(), "--dir", elsewhere}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    for (const char *name : {"Device 1 T80 (2).csv", "Device 1 Light Temperature Data (2).csv",
                             "Settings/Device 1 Lifetime Settings (2).csv"})
        QVERIFY2(QFile::exists(elsewhere + "/" + name), name);
    // This name was free, so its absence shows that the number was chosen for the set and not file
    // by file.
    QVERIFY(!QFile::exists(elsewhere + "/Device 1 Pixel 2.csv"));
    QFile pixel(elsewhere + "/Device 1 Pixel 2 (2).csv");
    QVERIFY(pixel.open(QIODevice::ReadOnly));
    QVERIFY(pixel.readAll().startsWith("Time (s),PCE (%),FF (%)"));
    // Checked on the instrument's side, from its command log, and not from what the program says.
    QVERIFY(m_run->outputLeftOff());
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_MAIN(TestHeadless)
#include "tst_headless.moc"
