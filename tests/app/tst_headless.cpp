#include "ScriptedPeer.h"
#include "Simulator.h"
#include "TabFixture.h"

#include "core/SettingsTable.h"
#include "storage/ProfileStore.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kSoftware = QStringLiteral("Photrel Legacy");

struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// `photrel run` as a script would use it: the real program as a child process, against the
// simulated instrument on a pseudo-terminal, with its profiles and files in temporary folders.
class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void helpListsTheRunCommand();
    void jvRunWritesTheTabsFiles();
    void lifetimeRunWritesItsFiles();
    void aRunWithoutItsJournalStillSucceeds();
    void aCatalogueThatNeverAnswersIsAWarning();
    void sigtermSwitchesOffAndSaves();
    void sigtermEndsASilentWait();
    void killedStabilisedRunIsRecovered();
    void killedJVRunIsRecovered();
    void aLeftJournalWaitsForTheWindow();
    void refused_data();
    void refused();

private:
    // Stores a profile for the tab under name, from the tab's initial values changed by edits.
    void storeProfile(SettingsTable::Tab tab, const QString &folder, const QString &name,
                      const std::function<void(SettingsRecord &)> &edit);
    QProcess *start(const QStringList &arguments);
    static Outcome finish(QProcess *process);
    // Reads the process's output until it holds text; what it read.
    static QString readUntil(QProcess *process, const QString &text);
    // Kills the run at once, the way a crash or a power cut ends it.
    void killHard(QProcess *process);
    // Starts the window as the next start of the program would, finding the journals the killed
    // run left and writing their files into the run's own folder.
    std::unique_ptr<TabFixture> restartAndRecover();
    // Stabilised readings ("measure") or sweep steps ("oneshot V") the instrument has answered.
    int readingsAnswered(const QString &verb = "measure") const
    {
        return m_sim->model().commandLog().filter(QRegularExpression(" " + verb + "( \\S+)?$")).size();
    }
    QString dataFile(const QString &name) const { return m_data.filePath(name); }
    // The instrument's last word on its output was to switch it off.
    bool outputLeftOff() const
    {
        const QStringList switched = m_sim->model().commandLog().filter(" set enabled ");
        return !switched.isEmpty() && switched.last().endsWith("set enabled False");
    }

    QTemporaryDir m_home;
    QTemporaryDir m_data;
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<QProcess> m_process;
};

void TestHeadless::init()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    qputenv("LOCALAPPDATA", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    sim::SimulatorOptions options;
    options.tcp = false;
    m_sim = std::make_unique<sim::Simulator>(options);
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Quick", [](SettingsRecord &s) {
        s.set("JV", "start_v", 0.0);
        s.set("JV", "end_v", 1.1);
        s.set("JV", "inc_v", 0.1);
        s.set("JV", "hysteresis", 1);
        s.set("DEVICE", "pixel_list", QVariantList{1, 3});
        s.set("SAVE", "auto_save", 0); // a run without a window saves whatever the profile says
    });
    storeProfile(SettingsTable::Tab::Stabilised, "Stabilised Current", "Long", [](SettingsRecord &s) {
        s.set("STABILISED", "voltage", 0.6);
        s.set("STABILISED", "duration", 30.0); // minutes: only a signal ends it in time
        s.set("STABILISED", "interval", 0.1);
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
}

void TestHeadless::cleanup()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
    m_sim.reset();
}

void TestHeadless::storeProfile(SettingsTable::Tab tab, const QString &folder, const QString &name,
                                const std::function<void(SettingsRecord &)> &edit)
{
    SettingsRecord settings = SettingsTable::initialRecord(tab, m_sim->serialPath(), m_data.path());
    edit(settings);
    ProfileStore::writeConfigFile(kSoftware + "/" + folder, name, settings);
}

QProcess *TestHeadless::start(const QStringList &arguments)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM"); // the command chooses its own
    m_process->setProcessEnvironment(environment);
    m_process->start(PHOTREL_BINARY, arguments);
    return m_process.get();
}

Outcome TestHeadless::finish(QProcess *process)
{
    Outcome outcome;
    if (!process->waitForFinished(120000))
        return outcome;
    outcome.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    return outcome;
}

void TestHeadless::helpListsTheRunCommand()
{
    const Outcome help = finish(start({"--help"}));
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.contains("photrel run MODE --profile NAME [--address A] [--dir DIR] [--label L]"));
    QVERIFY(help.out.contains("Exit status:"));
    const Outcome version = finish(start({"--version"}));
    QCOMPARE(version.status, 0);
    QVERIFY2(version.out.contains(QRegularExpression("^photrel \\d+\\.\\d+\\.\\d+\\.\\d+\n$")),
             qPrintable(version.out));
    const Outcome extra = finish(start({"--version", "extra"}));
    QCOMPARE(extra.status, 2);
    QVERIFY2(extra.err.startsWith("error: --version takes nothing after it, not 'extra'\n"), qPrintable(extra.err));
    QCOMPARE(extra.out, QString());
}

void TestHeadless::jvRunWritesTheTabsFiles()
{
    const Outcome run =
        finish(start({"run", "jv", "--profile", "Quick", "--address", m_sim->serialPath(), "--label", "Cell A"}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    const QStringList lines = run.out.split('\n');
    QCOMPARE(lines.first(), QString("progress: Setting up (0 %)"));
    QVERIFY(lines.contains("message: Measurement started"));
    QVERIFY(lines.contains("progress: Pixel 3 (2 of 2), forward sweep; Step 0 of 12 (50 %)"));
    QVERIFY(run.out.contains(QRegularExpression("message: Voltage scan rate: [0-9.]+ V.s-1\n")));
    QVERIFY(!run.out.contains("<sup>")); // the program's markup is the window's, not the terminal's
    QCOMPARE(lines.value(lines.size() - 2), QString("message: Measurement finished"));
    // The window's "Last Used" is the operator's, not the script's.
    QVERIFY(!QFile::exists(ProfileStore::profilePath(kSoftware + "/Characterisation", "Last Used")));

    // The files the tab writes for the same settings.
    QFile dataCsv(dataFile("Cell A J-V Data.csv"));
    QVERIFY(dataCsv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = dataCsv.readAll().split('\n');
    QCOMPARE(rows[0], QByteArray("Pixel 1,,Pixel 1 Reverse,,Pixel 3,,Pixel 3 Reverse,\r"));
    QCOMPARE(rows.size(), 2 + 12 + 1);
    QVERIFY(rows[2].startsWith("0.0,-0.02"));
    QFile metrics(dataFile("Cell A Metrics.csv"));
    QVERIFY(metrics.open(QIODevice::ReadOnly));
    QCOMPARE(metrics.readAll().count('\n'), 1 + 4);
    QVERIFY(QFile::exists(dataFile("Cell A Light Temperature Data.csv")));
    QFile settings(dataFile("Settings/Cell A J-V Settings.csv"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    QVERIFY2(text.startsWith("Current Range,0\r\nSampling Rate,4096\r\nStart Voltage (V),0.0\r\nEnd Voltage (V),1.1\r\n"
                             "Voltage Increment (V),0.1\r\nSettle Time (s),0.0\r\nIllumination (mW/cm^-2),100.0\r\n"
                             "Hysteresis I-V,True\r\nPixel Switching,Automated\r\nPixels to Measure,\"[1, 3]\"\r\n"
                             "Pixel Area (cm^2),1.0\r\nInverted Device,False\r\n"),
             qPrintable(text));
    // Then the run's stamp: when, by which program, on which instrument and host.
    const QStringList stamp = text.section("Inverted Device,False\r\n", 1).split("\r\n");
    QCOMPARE(stamp.size(), 6 + 1);
    QVERIFY2(stamp[0].contains(QRegularExpression(R"(^Started,\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")),
             qPrintable(stamp[0]));
    QVERIFY(stamp[1].contains(QRegularExpression(R"(^Program Version,\d+\.\d+\.\d+\.\d+$)")));
    QCOMPARE(stamp[2], "Instrument Address," + m_sim->serialPath());
    QCOMPARE(stamp[3], QString("Board Label,"));
    QCOMPARE(stamp[4], "Host Name," + QSysInfo::machineHostName());
    QVERIFY(stamp[5].contains(
        QRegularExpression("^Run ID,[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
}

// A journal that cannot be made (its folder is a file here) is a warning: the files are written,
// and the run succeeds.
void TestHeadless::aRunWithoutItsJournalStillSucceeds()
{
    const QString folder = QDir(m_home.path()).filePath("Kavrin/Photrel Run Journals");
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Outcome run =
        finish(start({"run", "jv", "--profile", "Quick", "--address", m_sim->serialPath(), "--label", "Cell B"}));
    QVERIFY(blocker.remove()); // the later tests' journals
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains("\nwarning: The run journal cannot be made (") ||
                 run.err.startsWith("warning: The run journal cannot be made ("),
             qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QVERIFY(QFile::exists(dataFile("Cell B J-V Data.csv")));
}

// The lab's catalogue server accepts and never answers: the run's files are written, the status
// is the run's, a warning says where the entry waits, and the program ends within its bounds.
void TestHeadless::aCatalogueThatNeverAnswersIsAWarning()
{
    ScriptedPeer silent(ScriptedPeer::Kind::Tcp, [](const QByteArray &) { return std::vector<PeerAction>(); });
    qputenv("PHOTREL_RESULTS_DATABASE",
            QStringLiteral("postgresql:host=127.0.0.1 port=%1 user=station dbname=lab connect_timeout=1")
                .arg(silent.port())
                .toUtf8());
    const Outcome run =
        finish(start({"run", "jv", "--profile", "Quick", "--address", m_sim->serialPath(), "--label", "Cell W"}));
    qunsetenv("PHOTREL_RESULTS_DATABASE");
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    QVERIFY(QFile::exists(dataFile("Cell W J-V Data.csv")));
    QVERIFY2(run.err.contains(QRegularExpression("(^|\n)warning: Results catalogue: .*timeout expired.*1 entry "
                                                 "waiting on disk")),
             qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QDirIterator waiting(QDir(m_home.path()).filePath("Kavrin/Catalogue"), {"*.entry"}, QDir::Files,
                         QDirIterator::Subdirectories);
    QVERIFY(waiting.hasNext());
    QVERIFY(waiting.next().contains("/Kavrin/Catalogue/"));
    QVERIFY(!waiting.hasNext());
}

void TestHeadless::lifetimeRunWritesItsFiles()
{
    storeProfile(SettingsTable::Tab::Lifetime, "Lifetime", "None", [](SettingsRecord &s) {
        s.set("LIFETIME", "duration", 0.0); // set up, switch off: the files and their headers only
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
    const QString elsewhere = m_data.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QFile earlier(elsewhere + "/Device 1 T80.csv"); // an earlier run's: this run's files all take (2)
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    const Outcome run =
        finish(start({"run", "lifetime", "--profile", "None", "--address", m_sim->serialPath(), "--dir", elsewhere}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    for (const char *name : {"Device 1 T80 (2).csv", "Device 1 Light Temperature Data (2).csv",
                             "Settings/Device 1 Lifetime Settings (2).csv"})
        QVERIFY2(QFile::exists(elsewhere + "/" + name), name);
    QVERIFY(!QFile::exists(elsewhere + "/Device 1 Pixel 2.csv"));
    QFile pixel(elsewhere + "/Device 1 Pixel 2 (2).csv");
    QVERIFY(pixel.open(QIODevice::ReadOnly));
    QVERIFY(pixel.readAll().startsWith("Time (s),PCE (%),FF (%)"));
    QVERIFY(outputLeftOff());
}

void TestHeadless::sigtermSwitchesOffAndSaves()
{
    QProcess *process = start({"run", "stabilised", "--profile", "Long", "--address", m_sim->serialPath()});
    QString out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(" left; Ends at ") && waited.elapsed() < 60000) {
        process->waitForReadyRead(100);
        out += QString::fromUtf8(process->readAllStandardOutput());
    }
    QVERIFY2(out.contains("progress: Pixel 2 (1 of 1): "), qPrintable(out));
    QTest::qWait(500); // a few readings
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    Outcome run = finish(process);
    run.out.prepend(out);
    QVERIFY2(run.status == 3, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains("message: Stopping on a signal: the output goes off and what was measured is saved"));
    QVERIFY(run.out.contains("message: Data saved to " + m_data.path()));
    QFile data(dataFile("Device 1 Stabilised Current Data.csv"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QVERIFY(data.readAll().count('\n') >= 2 + 2);
    QVERIFY(outputLeftOff());
}

// SIGTERM while the instrument has gone silent: the stop reaches the wait for its answer, so the
// run ends as a stopped one (status 3, what was measured written) and not at the answer's bound.
void TestHeadless::sigtermEndsASilentWait()
{
    QProcess *process = start({"run", "stabilised", "--profile", "Long", "--address", m_sim->serialPath()});
    QString out = readUntil(process, " left; Ends at ");
    QTest::qWait(300);
    sim::Faults silent;
    silent.silent = true;
    m_sim->model().setFaults(silent);
    QTest::qWait(500); // the engine now waits for an answer that never comes
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    Outcome run = finish(process);
    const qint64 ended = sinceSignal.elapsed();
    run.out.prepend(out);
    QVERIFY2(run.status == 3, qPrintable(run.out + run.err));
    QVERIFY2(ended < 5000, qPrintable(QString::number(ended))); // the answer's own bound is 10 s
    QVERIFY(QFile::exists(dataFile("Device 1 Stabilised Current Data.csv")));
}

QString TestHeadless::readUntil(QProcess *process, const QString &text)
{
    QString out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(text) && waited.elapsed() < 60000) {
        process->waitForReadyRead(100);
        out += QString::fromUtf8(process->readAllStandardOutput());
    }
    return out;
}

void TestHeadless::killHard(QProcess *process)
{
    ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);
}

std::unique_ptr<TabFixture> TestHeadless::restartAndRecover()
{
    const QString left = RunJournal::folder();
    TabFixture::Startup startup{};
    startup.seed = [left](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        for (const QString &path : RunJournal::paths(left))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    startup.answer = {RunRecovery::Action::Write, QString()};
    auto fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    QElapsedTimer waited;
    waited.start();
    const auto writing = [&] {
        return fixture->offers.isEmpty() || fixture->window().jvPresenter()->busy() ||
               fixture->window().stabilisedPresenter()->busy();
    };
    while (writing() && waited.elapsed() < 30000)
        QTest::qWait(20);
    return fixture;
}

void TestHeadless::killedStabilisedRunIsRecovered()
{
    storeProfile(SettingsTable::Tab::Stabilised, "Stabilised Current", "Long", [](SettingsRecord &s) {
        s.set("STABILISED", "voltage", 0.6);
        s.set("STABILISED", "duration", 30.0);
        s.set("STABILISED", "interval", 0.02);
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
    QProcess *process =
        start({"run", "stabilised", "--profile", "Long", "--address", m_sim->serialPath(), "--label", "Killed"});
    QVERIFY(readUntil(process, "progress: Pixel 2 (1 of 1): ").contains("Pixel 2"));
    QTRY_VERIFY_WITH_TIMEOUT(readingsAnswered() >= 20, 30000);
    // Everything read by now is synced within the journal's period, well before the kill.
    const int answered = readingsAnswered();
    QTest::qWait(int(RunJournal::kSyncPeriod.count()) + 700);
    killHard(process);
    const int killedAt = readingsAnswered();

    const QStringList left = RunJournal::paths(RunJournal::folder());
    QCOMPARE(left.size(), 1);
    const RecoveredRun run = RecoveredRun::readFile(left.first());
    QVERIFY2(
        run.readings >= answered - 1 && run.readings <= killedAt,
        qPrintable(QString("%1 readings in the journal, %2 to %3 read").arg(run.readings).arg(answered).arg(killedAt)));
    QCOMPARE(run.series.size(), 1);
    QCOMPARE(run.series[0].sweep.text(), QString("2"));
    const SeriesView<double> times = run.series[0].columns[0];
    for (std::size_t i = 1; i < times.size(); ++i)
        QVERIFY(times[i] > times[i - 1]);

    // The next start writes the files the run would have written.
    const auto fixture = restartAndRecover();
    QCOMPARE(fixture->offers.size(), 1);
    const QList<QByteArray> data = TabFixture::rows(dataFile("Killed Stabilised Current Data.csv"));
    QCOMPARE(data.value(0), QByteArray("Pixel 2,,\r"));
    QCOMPARE(data.value(1), QByteArray("T (s),V (V),J (A/cm^2)\r"));
    QCOMPARE(data.size(), 2 + int(run.readings));
    QVERIFY(QFile::exists(dataFile("Settings/Killed Stabilised Current Settings.csv")));
    QVERIFY(QFile::exists(dataFile("Killed Light Temperature Data.csv")));
    QCOMPARE(RunJournal::paths(RunJournal::folder()), QStringList());
}

void TestHeadless::killedJVRunIsRecovered()
{
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Slow", [](SettingsRecord &s) {
        s.set("JV", "start_v", 0.0);
        s.set("JV", "end_v", 1.1);
        s.set("JV", "inc_v", 0.1);
        s.set("JV", "settle_time", 0.1);
        s.set("JV", "hysteresis", 1);
        s.set("DEVICE", "pixel_list", QVariantList{1, 3});
        s.set("SAVE", "auto_save", 0);
    });
    // What the whole run writes, to hold the recovered files against.
    const Outcome whole =
        finish(start({"run", "jv", "--profile", "Slow", "--address", m_sim->serialPath(), "--label", "Whole"}));
    QVERIFY2(whole.status == 0, qPrintable(whole.out + whole.err));

    QProcess *process = start({"run", "jv", "--profile", "Slow", "--address", m_sim->serialPath(), "--label", "Cut"});
    QVERIFY(readUntil(process, "progress: Pixel 3 (2 of 2), forward sweep").contains("Pixel 3"));
    const int twoSweeps = readingsAnswered("oneshot");
    QTRY_VERIFY_WITH_TIMEOUT(readingsAnswered("oneshot") >= twoSweeps + 3, 30000); // into the third sweep
    QTest::qWait(int(RunJournal::kSyncPeriod.count()) + 200);
    killHard(process);

    const auto fixture = restartAndRecover();
    QCOMPARE(fixture->offers.size(), 1);
    const QList<QByteArray> data = TabFixture::rows(dataFile("Cut J-V Data.csv"));
    const QList<QByteArray> wholeData = TabFixture::rows(dataFile("Whole J-V Data.csv"));
    QCOMPARE(data.value(0), QByteArray("Pixel 1,,Pixel 1 Reverse,,Pixel 3,\r"));
    QCOMPARE(data.size(), wholeData.size());
    int cutSweepPoints = 0;
    for (int row = 1; row < data.size(); ++row) {
        const QList<QByteArray> cells = data[row].chopped(1).split(',');
        const QList<QByteArray> wholeCells = wholeData[row].split(',');
        QCOMPARE(cells.size(), 6);
        QCOMPARE(cells.mid(0, 4), wholeCells.mid(0, 4)); // the finished sweeps, digit for digit
        if (!cells[4].isEmpty()) {
            QCOMPARE(cells.mid(4, 2), wholeCells.mid(4, 2));
            ++cutSweepPoints;
        }
    }
    QVERIFY(cutSweepPoints >= 2 && cutSweepPoints < 12 + 1);
    // The two finished sweeps' figures, as the whole run has them; the cut one has none.
    const QList<QByteArray> metrics = TabFixture::rows(dataFile("Cut Metrics.csv"));
    QCOMPARE(metrics, TabFixture::rows(dataFile("Whole Metrics.csv")).mid(0, 3));
    // The same settings; the stamp says when the killed run began (from its journal), and where.
    const QList<QByteArray> settings = TabFixture::rows(dataFile("Settings/Cut J-V Settings.csv"));
    const QList<QByteArray> wholeSettings = TabFixture::rows(dataFile("Settings/Whole J-V Settings.csv"));
    QCOMPARE(settings.size(), wholeSettings.size());
    QCOMPARE(settings.mid(0, 12), wholeSettings.mid(0, 12));
    QVERIFY(settings[12].startsWith("Started,") && settings[12] > wholeSettings[12]);
    QCOMPARE(settings.mid(13, 3), wholeSettings.mid(13, 3));
}

void TestHeadless::aLeftJournalWaitsForTheWindow()
{
    QVERIFY(QDir().mkpath(RunJournal::folder()));
    const QString left = QDir(RunJournal::folder()).filePath("20261216-140211-001-77.journal");
    QFile journal(left);
    QVERIFY(journal.open(QIODevice::WriteOnly) && journal.write("Photrel run journal\t1\n") > 0);
    journal.close();
    const Outcome run =
        finish(start({"run", "jv", "--profile", "Quick", "--address", m_sim->serialPath(), "--label", "Next"}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // A journal that cannot be read is a warning; one whose run can be written, a message.
    QVERIFY2(
        run.err.contains("warning: The run journal " + left +
                         " cannot be read (its header is incomplete (the program stopped as the run began)): it is "
                         "kept for the window\n"),
        qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QVERIFY(QFile::exists(left));
    QVERIFY(QFile::exists(dataFile("Next J-V Data.csv")));
    QVERIFY(QFile::remove(left));
}

void TestHeadless::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("no mode") << QStringList{"run"} << 2 << "error: give one mode: jv, lifetime or stabilised";
    QTest::newRow("unknown mode") << QStringList{"run", "iv", "--profile", "Quick"} << 2 << "error: give one mode";
    QTest::newRow("no profile") << QStringList{"run", "jv"} << 2
                                << "error: give the settings profile with --profile NAME";
    QTest::newRow("unknown profile") << QStringList{"run", "jv", "--profile", "Missing", "--address", "/dev/null"} << 2
                                     << "error: No settings profile \"Missing\" for the Characterisation tab; stored: ";
    QTest::newRow("manual switching") << QStringList{"run", "jv", "--profile", "Manual", "--address", "/dev/null"} << 2
                                      << "error: Manual pixel switching needs an operator at the window";
    QTest::newRow("no instrument there") << QStringList{"run", "jv", "--profile", "Quick", "--address", "/dev/null"}
                                         << 1 << "error: Error communicating with system";
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2 << "error: unknown command or option '--bogus'";
    QTest::newRow("a file to open") << QStringList{"cell.csv"} << 2 << "error: unknown command or option 'cell.csv'";
    QTest::newRow("an unknown run option")
        << QStringList{"run", "jv", "--profile", "Quick", "--speed", "2"} << 2 << "error: Unknown option 'speed'.";
    for (const char *option : {"--dir", "--label", "--address"})
        QTest::addRow("an empty %s", option) << QStringList{"run", "jv", "--profile", "Quick", option, ""} << 2
                                             << QString("error: %1 is given without a value").arg(option);
    // Wrong before any instrument is looked for: no address given, none found, still the command's fault.
    QTest::newRow("a label with a slash") << QStringList{"run", "jv", "--profile", "Quick", "--label", "a/b"} << 2
                                          << "error: File name not valid, cannot contain";
    // Addresses that are neither an IPv4 address nor a serial device: refused before any command.
    const QList<QPair<QString, QString>> addresses = {
        {"127.0.0.010", "error: Not an IPv4 address: 127.0.0.010 (four numbers 0 to 255, without leading zeros)"},
        {"127.000.000.010", "error: Not an IPv4 address: 127.000.000.010"},
        {"999.1.1.1", "error: Not an IPv4 address: 999.1.1.1 (four numbers 0 to 255"},
        {" 127.0.0.1", "error: not an IPv4 address or a serial port:  127.0.0.1"},
        {"localhost", "error: not an IPv4 address or a serial port: localhost"},
        {"127.0.0.1:8888",
         "error: The instrument's command port is fixed (8888): give its address alone, not 127.0.0.1:8888"},
        {"::1", "error: not an IPv4 address or a serial port: ::1"},
        {"127.1", "error: not an IPv4 address or a serial port: 127.1"},
        {"/dev/photrel-none", "error: not an IPv4 address or a serial port: /dev/photrel-none"},
    };
    for (const auto &[address, error] : addresses)
        QTest::addRow("address '%s'", qPrintable(address))
            << QStringList{"run", "jv", "--profile", "Quick", "--address", address} << 2 << error;
    QTest::newRow("a label with a line feed")
        << QStringList{"run", "jv", "--profile", "Quick", "--address", "/dev/null", "--label", "A\nB"} << 2
        << "error: Device label not valid: the device label holds a control character";
    QTest::newRow("a folder that is a file")
        << QStringList{"run", "jv", "--profile", "Quick", "--address", "/dev/null", "--dir", "/etc/hostname"} << 2
        << "error: Save directory is not a folder: /etc/hostname";
    // Profiles with a value that cannot be right: refused whole, before the run.
    for (const char *bad : {"Area0", "Pixels99", "PixelsA", "Far", "Osr", "Smu", "LineFeed"})
        QTest::addRow("profile %s", bad) << QStringList{"run", "jv", "--profile", bad, "--address", "/dev/null"} << 2
                                         << "error: Error loading settings. ";
}

void TestHeadless::refused()
{
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Manual",
                 [](SettingsRecord &s) { s.set("DEVICE", "switching", 1); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Area0",
                 [](SettingsRecord &s) { s.set("DEVICE", "pixel_area", 0.0); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Pixels99",
                 [](SettingsRecord &s) { s.set("DEVICE", "pixel_list", QString("[1, 99, -3]")); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "PixelsA",
                 [](SettingsRecord &s) { s.set("DEVICE", "pixel_list", QString("['a', None]")); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Far",
                 [](SettingsRecord &s) { s.set("JV", "end_v", 1e300); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Osr",
                 [](SettingsRecord &s) { s.set("SYSTEM", "osr", 99); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "Smu",
                 [](SettingsRecord &s) { s.set("SYSTEM", "smu_no", 7); });
    storeProfile(SettingsTable::Tab::JV, "Characterisation", "LineFeed",
                 [](SettingsRecord &s) { s.set("SAVE", "device", QString("Cell\nA")); });
    QFETCH(QStringList, arguments);
    const Outcome run = finish(start(arguments));
    QFETCH(int, status);
    QFETCH(QString, error);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + run.out + run.err));
    QVERIFY2(run.err.startsWith(error) || run.err.contains("\n" + error), qPrintable(run.err));
    // One "error:" line, then at most the usage; no log lines, no trace, and no "finished".
    QCOMPARE(run.err.count("error: "), 1);
    QVERIFY2(!run.err.contains(
                 QRegularExpression("^(ERROR|WARNING|INFO|DEBUG):|^ *\\d+# ", QRegularExpression::MultilineOption)),
             qPrintable(run.err));
    QVERIFY(!run.out.contains("Measurement finished"));
    if (run.out.contains("Measurement started"))
        QVERIFY2(run.out.endsWith("message: Measurement failed\n"), qPrintable(run.out));
}

QTEST_MAIN(TestHeadless)
#include "tst_headless.moc"
