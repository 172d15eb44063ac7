/*
 * Checks that a run's journal appears when a run starts, goes away once its result is saved or
 * given up, and is offered again when the program starts with one left behind. Most recovery tests
 * have two halves: they measure to obtain a journal, then start a new fixture with that journal in
 * place and an answer chosen beforehand. What the fixture holds afterwards, its offers, messages,
 * files and remaining journals, is compared with the first half. The fixture is the state shared
 * by a test's steps, and it is dropped after each test.
 */
#include "EntryDifference.h"
#include "KeepDataTest.h"

#include "app/StopSignals.h"
#include "core/RunId.h"
#include "engines/RecoveredRun.h"
#include "engines/RunJournal.h"

#include <QtTest>
#include <qwt_plot_curve.h>

#include <csignal>

namespace {

// A J-V run's journal as its run writes it, a readout and a sweep, with the readout's line damaged
// as a disk fault would: no reading comes before the damage.
QByteArray journalDamagedBeforeItsReadings()
{
    // The folder and the journal in it are deleted on return, so the caller gets the bytes and not
    // a path.
    QTemporaryDir folder;
    SettingsRecord settings;
    settings.set("SAVE", "device", QString("Device 1"));
    auto journal = RunJournal::begin(folder.path(), "jv", RunId::make(), "M1", settings);
    const EngineCallbacks recorder = journal->recorder();
    recorder.readout_callback(QVariant::fromValue(ReadoutRecord{{1e-3}, {25.0}}));
    recorder.next_callback(SweepId{1, false});
    GrowingSeries<double> v, j;
    // Each callback passes the whole sweep so far, not just the new point: the first holds one
    // point, the last a hundred, from 0 to 0.99 V.
    for (int i = 0; i < 100; ++i) {
        v.append(i * 0.01);
        j.append(-0.02);
        recorder.data_callback(QVariant::fromValue(SweepData{v.snapshot(), j.snapshot(), std::nullopt, std::nullopt}));
    }
    // The journal is finished before its file is read, so that the text is a complete one with a
    // single fault in it.
    journal->finish();
    QFile file(journal->path());
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The tag and its tab take six characters, so offset 8 is the third character of the value.
    // The tag itself stays whole, and the line is refused for its checksum and not as an unknown
    // kind of line.
    text[text.indexOf("light\t") + 8] = 'x';
    return text;
}

} // namespace

// A run's journal, kept beside the result it holds, and what the next start does with one that a
// crash or a kill left: offers it, writes the files a save would have written, keeps what it cannot
// read. Run as an operator would against the simulated instrument on a pseudo-terminal.
class TestRunRecovery : public KeepDataTest
{
    Q_OBJECT

private slots:
    void init() { startFixture(); }
    void cleanup() { m_fixture.reset(); }
    void journalFollowsTheResult_data() { tabRows(); }
    void journalFollowsTheResult();
    void recoveryWritesTheFilesOfANormalSave_data();
    void recoveryWritesTheFilesOfANormalSave();
    void offeredAtStartup_data();
    void offeredAtStartup();
    void unreadableJournalIsReportedAndKept_data();
    void unreadableJournalIsReportedAndKept();
    void toldToQuitDuringTheRecoveryQuestion();
    void journalOfARunningProgramIsLeftAlone();
};

// Takes one fixture through three runs, whose results end in three ways: saved by hand, discarded
// for a new run, and given up on closing the window. The journal has to go each time, and a new
// run's journal has to be another file.
void TestRunRecovery::journalFollowsTheResult()
{
    QFETCH(int, tab);
    selectTab(tab);
    configure(false, false);
    // Shows that the journal counted below comes from this run and was not there before it.
    QCOMPARE(journals(), QStringList());
    start();
    QTRY_COMPARE_WITH_TIMEOUT(journals().size(), 1, 10000); // from the start of the run
    QVERIFY(waitForFinish());
    const QString first = journals().value(0);
    const RecoveredRun run = RecoveredRun::readFile(first);
    QVERIFY(run.readings >= 2);
    QCOMPARE(run.tab, presenter()->tabKey());
    saveByHand(); // written: nothing left to recover
    QCOMPARE(journals(), QStringList());

    start();
    // The number goes up with the runs of this fixture: this is its second, and the next wait is
    // for the third.
    QVERIFY(waitForFinish(2));
    // The first journal went with the save, so the one at index 0 is the second run's. With no
    // journal, value(0) gives an empty string, which the next check reports.
    const QString second = journals().value(0);
    QVERIFY(!second.isEmpty());
    // Set before the start, because the question about the unsaved result comes up during it. It
    // stays set, and so also answers the question on closing.
    m_fixture->answer = true; // discard it and start a new run
    start();
    QVERIFY(waitForFinish(3));
    // One journal under another path means that the second was removed and the third made; a count
    // alone would also pass if the old one had stayed.
    QCOMPARE(journals().size(), 1);
    QVERIFY(journals().first() != second);

    QVERIFY(m_fixture->window().close()); // "There is unsaved data, close anyway?" Yes
    QCOMPARE(journals(), QStringList());
}

// Tracking is a case of its own because it adds a file, the stabilised PCE, which recovery has to
// write as well.
void TestRunRecovery::recoveryWritesTheFilesOfANormalSave_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("tracking");
    QTest::newRow("J-V, both ways") << kJV << false;
    QTest::newRow("stabilised") << kStabilised << false;
    QTest::newRow("stabilised, tracking") << kStabilised << true;
}

// Saves a run the normal way, then recovers the same run from its journal into another folder, and
// compares the two folders, the window and the catalogue entries.
void TestRunRecovery::recoveryWritesTheFilesOfANormalSave()
{
    QFETCH(int, tab);
    QFETCH(bool, tracking);
    selectTab(tab);
    QTemporaryDir kept, saved, recovered;
    // The journal is put aside in the first folder before the save, since saving removes the
    // program's own.
    journalOfARun(kept.path(), saved.path(), tracking);
    saveByHand();
    const QStringList files = filesUnder(saved.path());
    // These names are checked first so that the later comparison cannot pass on two empty folders.
    QVERIFY(files.contains(m_tab == kJV ? "Device 1 Hysteresis Index.csv" : dataFileName()));
    QCOMPARE(files.contains("Device 1 Stabilised PCE.csv"), tracking);
    QVERIFY(files.contains("Device 1 Light Temperature Data.csv"));
    const QString tabKey = m_tab == kJV ? "jv" : "stabilised";
    // Taken before the restart, as the reference for the entry that the recovery makes under the
    // same tab key.
    const auto catalogued = TabFixture::cataloguedRun(tabKey);
    QVERIFY(catalogued);

    restartWith(kept.path(), {RunRecovery::Action::Write, recovered.path()});
    QCOMPARE(m_fixture->offers.size(), 1);
    QVERIFY2(messages().contains("Data saved to " + recovered.path()), qPrintable(messages()));
    QCOMPARE(filesUnder(recovered.path()), files);
    // A file that cannot be opened gives a marker instead of empty bytes, so it cannot pass for an
    // empty file.
    const auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    for (const QString &file : files) // byte for byte
        QCOMPARE(bytes(QDir(recovered.path()).filePath(file)), bytes(QDir(saved.path()).filePath(file)));
    QCOMPARE(journals(), QStringList());
    QVERIFY(!title().endsWith('*'));
    // The tab shows the run as it was: a curve per sweep or pixel.
    QCOMPARE(m_fixture->window().getMainView()->currentIndex(), m_tab);
    // Two pixels were measured. J-V swept each both ways, 2 x 2 = 4 curves, and a stabilised run
    // has one for each pixel.
    QCOMPARE(plot()->curves().size(), m_tab == kJV ? 4 : 2);

    // The recovered run's catalogue entry is the saved one's, in its own folder.
    auto recoveredEntry = TabFixture::cataloguedRun(tabKey, 10000, TabFixture::Ended::Unknown);
    QVERIFY(recoveredEntry);
    QVERIFY(!recoveredEntry->run.ended); // the journal does not say
    // The two runs were written to different temporary folders, so the paths in this copy are
    // turned into the saved run's before the entries are compared. The stabilised pixels carry
    // file paths of their own.
    recoveredEntry->run.folder.replace(recovered.path(), saved.path());
    recoveredEntry->run.files.replaceInStrings(recovered.path(), saved.path());
    for (CatalogueEntry::Stabilised &pixel : recoveredEntry->stabilised)
        pixel.file.replace(recovered.path(), saved.path());
    // An empty result means that the entries agree; otherwise it holds the text shown on failure.
    const auto difference = entryDifference(*catalogued, *recoveredEntry);
    QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

// Writing removes the journal wherever the files go, "later" keeps it and writes nothing, and
// discarding leaves neither. Four answers on two tabs make eight rows. The action travels as an
// int and is cast back in the test.
void TestRunRecovery::offeredAtStartup_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("kept");
    using A = RunRecovery::Action;
    for (const auto &[name, tab] : {std::pair{"J-V", kJV}, std::pair{"stabilised", kStabilised}}) {
        QTest::addRow("%s, write", name) << tab << int(A::Write) << false << true << false;
        QTest::addRow("%s, write elsewhere", name) << tab << int(A::Write) << true << true << false;
        QTest::addRow("%s, later", name) << tab << int(A::Later) << false << false << true;
        QTest::addRow("%s, discard", name) << tab << int(A::Discard) << false << false << false;
    }
}

void TestRunRecovery::offeredAtStartup()
{
    QFETCH(int, tab);
    QFETCH(int, action);
    QFETCH(bool, elsewhere);
    QFETCH(bool, written);
    QFETCH(bool, kept);
    selectTab(tab);
    QTemporaryDir journalCopy, own, other;
    // This run is not saved, so its own folder stays empty unless the recovery writes there.
    journalOfARun(journalCopy.path(), own.path());
    // Read straight from the journal, so that the expected count does not come from the offer
    // under test.
    const RecoveredRun expected = RecoveredRun::readFile(RunJournal::paths(journalCopy.path()).first());

    // An empty folder in the answer means the folder that the run itself was set to save in.
    restartWith(journalCopy.path(), {RunRecovery::Action(action), elsewhere ? other.path() : QString()});
    QCOMPARE(m_fixture->offers.size(), 1);
    const RunRecovery::Offer &offer = m_fixture->offers.first();
    QVERIFY(offer.run);
    QCOMPARE(offer.run->readings, expected.readings);
    const QString text = RunRecovery::describe(offer);
    // The start time between this part and the next is left out of both checks, since it changes
    // with each run.
    QVERIFY2(text.startsWith("A " + presenter()->tabName() + " run ended without writing its files.\n\nStarted: "),
             qPrintable(text));
    QVERIFY2(text.contains("\nMeasured: " + QLocale().toString(expected.readings) +
                           " readings of pixels 1 and 3, with light and temperature\nSave folder: " + own.path() +
                           " (label \"Device 1\")\n\n"),
             qPrintable(text));

    // The files are looked for in the chosen folder, or in the run's own if no other was given.
    const QString target = elsewhere ? other.path() : own.path();
    QCOMPARE(QFile::exists(QDir(target).filePath(dataFileName())), written);
    QCOMPARE(journals().size(), kept ? 1 : 0);
    QCOMPARE(title().endsWith('*'), false);
    // The quoted parts of the format are literal text, so a run started on 5 March at 14:02 gives
    // "Run of 5 Mar 14:02 recovered: " in an English locale. The start is converted to local time
    // first.
    if (written)
        QVERIFY(messages().contains(expected.started.toLocalTime().toString("'Run of 'd MMM HH:mm' recovered: '") +
                                    QLocale().toString(expected.readings) + " readings"));
    else
        QCOMPARE(filesUnder(own.path()), QStringList());
}

// The texts fail at different depths: at the version, in the header, at the very first line, and
// after a good header but before a reading. The last one is built by the function above.
void TestRunRecovery::unreadableJournalIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("discard");
    QTest::newRow("another version, kept") << QByteArray("Photrel run journal\t7\nfrom the future\n")
                                           << "it was written by another version of Photrel" << false;
    QTest::newRow("damaged, kept") << QByteArray("Photrel run journal\t1\nprogram\t1.7.0.0\n\x01\n")
                                   << "line 3 is not a header line" << false;
    QTest::newRow("damaged, discarded") << QByteArray("garbage\n") << "it is not a run journal" << true;
    QTest::newRow("damaged before its first reading, kept")
        << journalDamagedBeforeItsReadings()
        << "line 9 is damaged or out of place (it does not match its checksum), and no reading comes before it"
        << false;
}

void TestRunRecovery::unreadableJournalIsReportedAndKept()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(bool, discard);
    QTemporaryDir folder;
    QFile file(folder.filePath("20261216-140211-001-77.journal"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    // Closing flushes the text to disk before the new fixture reads it.
    file.close();
    // The rows that do not discard answer "write", the harder case: with no run to write, the
    // journal must still be there afterwards.
    restartWith(folder.path(), {discard ? RunRecovery::Action::Discard : RunRecovery::Action::Write, QString()});
    const RunRecovery::Offer &offer = m_fixture->offers.first();
    QVERIFY(!offer.run);
    // Only the beginning is compared, so the reported problem may go on with more detail.
    QVERIFY2(offer.problem.startsWith(problem), qPrintable(offer.problem));
    QVERIFY(RunRecovery::describe(offer).startsWith("The run journal " + offer.path + " cannot be read: " + problem));
    QCOMPARE(journals().size(), discard ? 0 : 1);
}

// A logout while the program asks what to do with a run: the question is answered "Later" and the
// window goes at once; the journal waits for the next start.
void TestRunRecovery::toldToQuitDuringTheRecoveryQuestion()
{
    selectTab(kStabilised);
    QTemporaryDir kept, saved;
    journalOfARun(kept.path(), saved.path());
    m_fixture.reset();
    StopSignals signalled;
    std::optional<RunRecovery::Answer> answered;
    QElapsedTimer sinceSignal;
    TabFixture::Startup startup{};
    // Moves the kept journal in before the window looks for one. The folder is made first, because
    // a rename does not create it.
    startup.seed = [&](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        for (const QString &path : RunJournal::paths(kept.path()))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    // Replaces the prepared answer with the real dialog. The signal is connected here because the
    // window is first at hand as the question's parent.
    startup.ask = [&](QWidget *parent, const RunRecovery::Offer &offer) {
        connect(&signalled, &StopSignals::received, qobject_cast<MainWindow *>(parent), &MainWindow::closeOnSignal);
        // Once the question is up: a modal box's nested loop runs this.
        QTimer::singleShot(200, [&] {
            // A failed check leaves just this lambda, so without a dialog the signal is not raised
            // and the test is already marked as failed.
            QVERIFY(QApplication::activeModalWidget());
            sinceSignal.start();
            ::raise(SIGTERM);
        });
        answered = RunRecovery::askWithDialogs(parent, offer);
        return *answered;
    };
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    // The question may come up after the constructor has returned, so the event loop runs until it
    // is answered.
    QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 10000);
    QCOMPARE(int(answered->action), int(RunRecovery::Action::Later));
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().isVisible() && !QApplication::activeModalWidget(), 10000);
    // Well within the bound after which the program would end itself with a failure.
    QVERIFY2(sinceSignal.elapsed() < MainWindow::kSignalCloseBoundMs / 2,
             qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(m_fixture->offers.size(), 1);
    QCOMPARE(journals().size(), 1);
}

void TestRunRecovery::journalOfARunningProgramIsLeftAlone()
{
    QTemporaryDir folder;
    // Another program's run, still going: its journal is held.
    auto running = RunJournal::begin(folder.path(), "Stabilised Current", RunId::make(), QString(), SettingsRecord());
    // The old window goes before the new one is built on a folder with the held journal in it.
    m_fixture.reset();
    TabFixture::Startup startup{};
    startup.seed = [&](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        // Only the name and folder change; the object that holds the journal lives until the test
        // ends.
        QVERIFY(QFile::rename(running->path(), QDir(journalFolder).filePath("held.journal")));
    };
    // If the journal were offered, this answer would delete it, and the count at the end would
    // show it.
    startup.answer = {RunRecovery::Action::Discard, QString()};
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    // Nothing signals that an offer is not coming, so the window gets some time in which it could
    // make one.
    QTest::qWait(200);
    QCOMPARE(m_fixture->offers.size(), 0);
    QCOMPARE(journals().size(), 1);
}

// QTEST_MAIN supplies main() with an application object. The .moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestRunRecovery)
#include "tst_runrecovery.moc"
