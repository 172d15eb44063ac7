#include "HeadlessProgram.h"
#include "TabFixture.h"

#include "engines/RecoveredRun.h"
#include "engines/RunJournal.h"

#include <QtTest>

#include <csignal>
#include <memory>

// `photrel run` ended from outside: by a signal, which switches the output off and saves, or by a
// kill, whose run the next start of the window recovers from its journal.
class TestHeadlessInterrupted : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_run.reset(); }
    void sigtermSwitchesOffAndSaves();
    void sigtermEndsASilentWait();
    void killedStabilisedRunIsRecovered();
    void killedJVRunIsRecovered();
    void aLeftJournalWaitsForTheWindow();

private:
    // Kills the run at once, the way a crash or a power cut ends it.
    void killHard(QProcess *process);
    // Starts the window as the next start of the program would, finding the journals the killed
    // run left and writing their files into the run's own folder.
    std::unique_ptr<TabFixture> restartAndRecover();

    std::unique_ptr<HeadlessProgram> m_run;
};

void TestHeadlessInterrupted::init()
{
    m_run = std::make_unique<HeadlessProgram>();
    QVERIFY(m_run->valid());
}

void TestHeadlessInterrupted::sigtermSwitchesOffAndSaves()
{
    QProcess *process = m_run->start({"run", "stabilised", "--profile", "Long", "--address", m_run->instrument()});
    const QString out = m_run->readUntil(process, " left; Ends at ");
    QVERIFY2(out.contains("progress: Pixel 2 (1 of 1): "), qPrintable(out));
    QTest::qWait(500); // a few readings
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    HeadlessProgram::Outcome run = m_run->finish(process);
    run.out.prepend(out);
    QVERIFY2(run.status == 3, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains("message: Stopping on a signal: the output goes off and what was measured is saved"));
    QVERIFY(run.out.contains("message: Data saved to " + m_run->dataPath()));
    QFile data(m_run->dataFile("Device 1 Stabilised Current Data.csv"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QVERIFY(data.readAll().count('\n') >= 2 + 2);
    QVERIFY(m_run->outputLeftOff());
}

// SIGTERM while the instrument has gone silent: the stop reaches the wait for its answer, so the
// run ends as a stopped one (status 3, what was measured written) and not at the answer's bound.
void TestHeadlessInterrupted::sigtermEndsASilentWait()
{
    QProcess *process = m_run->start({"run", "stabilised", "--profile", "Long", "--address", m_run->instrument()});
    QString out = m_run->readUntil(process, " left; Ends at ");
    QTest::qWait(300);
    sim::Faults silent;
    silent.silent = true;
    m_run->simulator().model().setFaults(silent);
    QTest::qWait(500); // the engine now waits for an answer that never comes
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    HeadlessProgram::Outcome run = m_run->finish(process);
    const qint64 ended = sinceSignal.elapsed();
    run.out.prepend(out);
    QVERIFY2(run.status == 3, qPrintable(run.out + run.err));
    QVERIFY2(ended < 5000, qPrintable(QString::number(ended))); // the answer's own bound is 10 s
    QVERIFY(QFile::exists(m_run->dataFile("Device 1 Stabilised Current Data.csv")));
}

void TestHeadlessInterrupted::killHard(QProcess *process)
{
    ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
    QVERIFY(process->waitForFinished(10000));
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);
}

std::unique_ptr<TabFixture> TestHeadlessInterrupted::restartAndRecover()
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

void TestHeadlessInterrupted::killedStabilisedRunIsRecovered()
{
    m_run->storeProfile(SettingsTable::Tab::Stabilised, "Stabilised Current", "Long", [](SettingsRecord &s) {
        s.set("STABILISED", "voltage", 0.6);
        s.set("STABILISED", "duration", 30.0);
        s.set("STABILISED", "interval", 0.02);
        s.set("DEVICE", "pixel_list", QVariantList{2});
    });
    QProcess *process =
        m_run->start({"run", "stabilised", "--profile", "Long", "--address", m_run->instrument(), "--label", "Killed"});
    QVERIFY(m_run->readUntil(process, "progress: Pixel 2 (1 of 1): ").contains("Pixel 2"));
    QTRY_VERIFY_WITH_TIMEOUT(m_run->readingsAnswered() >= 20, 30000);
    // Everything read by now is synced within the journal's period, well before the kill.
    const int answered = m_run->readingsAnswered();
    QTest::qWait(int(RunJournal::kSyncPeriod.count()) + 700);
    killHard(process);
    const int killedAt = m_run->readingsAnswered();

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
    const QList<QByteArray> data = TabFixture::rows(m_run->dataFile("Killed Stabilised Current Data.csv"));
    QCOMPARE(data.value(0), QByteArray("Pixel 2,,\r"));
    QCOMPARE(data.value(1), QByteArray("T (s),V (V),J (A/cm^2)\r"));
    QCOMPARE(data.size(), 2 + int(run.readings));
    QVERIFY(QFile::exists(m_run->dataFile("Settings/Killed Stabilised Current Settings.csv")));
    QVERIFY(QFile::exists(m_run->dataFile("Killed Light Temperature Data.csv")));
    QCOMPARE(RunJournal::paths(RunJournal::folder()), QStringList());
}

void TestHeadlessInterrupted::killedJVRunIsRecovered()
{
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Slow", [](SettingsRecord &s) {
        s.set("JV", "start_v", 0.0);
        s.set("JV", "end_v", 1.1);
        s.set("JV", "inc_v", 0.1);
        s.set("JV", "settle_time", 0.1);
        s.set("JV", "hysteresis", 1);
        s.set("DEVICE", "pixel_list", QVariantList{1, 3});
        s.set("SAVE", "auto_save", 0);
    });
    // What the whole run writes, to hold the recovered files against.
    const HeadlessProgram::Outcome whole = m_run->finish(
        m_run->start({"run", "jv", "--profile", "Slow", "--address", m_run->instrument(), "--label", "Whole"}));
    QVERIFY2(whole.status == 0, qPrintable(whole.out + whole.err));

    QProcess *process =
        m_run->start({"run", "jv", "--profile", "Slow", "--address", m_run->instrument(), "--label", "Cut"});
    QVERIFY(m_run->readUntil(process, "progress: Pixel 3 (2 of 2), forward sweep").contains("Pixel 3"));
    const int twoSweeps = m_run->readingsAnswered("oneshot");
    QTRY_VERIFY_WITH_TIMEOUT(m_run->readingsAnswered("oneshot") >= twoSweeps + 3, 30000); // into the third sweep
    QTest::qWait(int(RunJournal::kSyncPeriod.count()) + 200);
    killHard(process);

    const auto fixture = restartAndRecover();
    QCOMPARE(fixture->offers.size(), 1);
    const QList<QByteArray> data = TabFixture::rows(m_run->dataFile("Cut J-V Data.csv"));
    const QList<QByteArray> wholeData = TabFixture::rows(m_run->dataFile("Whole J-V Data.csv"));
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
    const QList<QByteArray> metrics = TabFixture::rows(m_run->dataFile("Cut Metrics.csv"));
    QCOMPARE(metrics, TabFixture::rows(m_run->dataFile("Whole Metrics.csv")).mid(0, 3));
    // The same settings; the stamp says when the killed run began (from its journal), and where.
    const QList<QByteArray> settings = TabFixture::rows(m_run->dataFile("Settings/Cut J-V Settings.csv"));
    const QList<QByteArray> wholeSettings = TabFixture::rows(m_run->dataFile("Settings/Whole J-V Settings.csv"));
    QCOMPARE(settings.size(), wholeSettings.size());
    QCOMPARE(settings.mid(0, 12), wholeSettings.mid(0, 12));
    QVERIFY(settings[12].startsWith("Started,") && settings[12] > wholeSettings[12]);
    QCOMPARE(settings.mid(13, 3), wholeSettings.mid(13, 3));
}

void TestHeadlessInterrupted::aLeftJournalWaitsForTheWindow()
{
    QVERIFY(QDir().mkpath(RunJournal::folder()));
    const QString left = QDir(RunJournal::folder()).filePath("20261216-140211-001-77.journal");
    QFile journal(left);
    QVERIFY(journal.open(QIODevice::WriteOnly) && journal.write("Photrel run journal\t1\n") > 0);
    journal.close();
    const HeadlessProgram::Outcome run = m_run->finish(
        m_run->start({"run", "jv", "--profile", "Quick", "--address", m_run->instrument(), "--label", "Next"}));
    QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
    // A journal that cannot be read is a warning; one whose run can be written, a message.
    QVERIFY2(
        run.err.contains("warning: The run journal " + left +
                         " cannot be read (its header is incomplete (the program stopped as the run began)): it is "
                         "kept for the window\n"),
        qPrintable(run.err));
    QVERIFY(!run.err.contains("error:"));
    QVERIFY(QFile::exists(left));
    QVERIFY(QFile::exists(m_run->dataFile("Next J-V Data.csv")));
    QVERIFY(QFile::remove(left));
}

QTEST_MAIN(TestHeadlessInterrupted)
#include "tst_headlessinterrupted.moc"
