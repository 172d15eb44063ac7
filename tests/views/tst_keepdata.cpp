#include "EntryDifference.h"
#include "SmallFileSystem.h"
#include "TabFixture.h"

#include "app/StopSignals.h"
#include "core/RunId.h"

#include <QtTest>
#include <qwt_plot_curve.h>

#include <csignal>

namespace {

QList<QByteArray> rows(const QString &path) { return TabFixture::rows(path); }

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

const int kJV = 0;
const int kStabilised = 2;

// A J-V run's journal as its run writes it, a readout and a sweep, with the readout's line damaged
// as a disk fault would: no reading comes before the damage.
QByteArray journalDamagedBeforeItsReadings()
{
    QTemporaryDir folder;
    SettingsRecord settings;
    settings.set("SAVE", "device", QString("Device 1"));
    auto journal = RunJournal::begin(folder.path(), "jv", RunId::make(), settings);
    const EngineCallbacks recorder = journal->recorder();
    recorder.readout_callback(QVariant::fromValue(ReadoutRecord{{1e-3}, {25.0}}));
    recorder.next_callback(SweepId{1, false});
    GrowingSeries<double> v, j;
    for (int i = 0; i < 100; ++i) {
        v.append(i * 0.01);
        j.append(-0.02);
        recorder.data_callback(QVariant::fromValue(SweepData{v.snapshot(), j.snapshot(), std::nullopt, std::nullopt}));
    }
    journal->finish();
    QFile file(journal->path());
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    text[text.indexOf("light\t") + 8] = 'x';
    return text;
}

} // namespace

// What the J-V and stabilised tabs do with a result that has not reached its files: whatever ends
// the run, it stays marked unsaved, is asked about before it is dropped, and a failed save can be
// retried. Run as an operator would against the simulated instrument on a pseudo-terminal.
class TestKeepData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stoppedRunStaysUnsaved_data() { tabRows(); }
    void stoppedRunStaysUnsaved();
    void startWithAnUnsavedResult_data();
    void startWithAnUnsavedResult();
    void saveFolderCheckedBeforeTheRun_data() { tabRows(); }
    void saveFolderCheckedBeforeTheRun();
    void saveFieldsRefusedBeforeTheRun_data();
    void saveFieldsRefusedBeforeTheRun();
    void failedSaveIsKeptAndRetried_data() { tabRows(); }
    void failedSaveIsKeptAndRetried();
    void aRetryKeepsTheRunsFilesTogether_data();
    void aRetryKeepsTheRunsFilesTogether();
    void faultKeepsTheFiguresOfCompletedSweeps();
    void lightReadingsAloneWriteNoEmptyDataFile_data() { tabRows(); }
    void lightReadingsAloneWriteNoEmptyDataFile();
    void closingDuringARun_data();
    void closingDuringARun();
    void toldToQuitDuringARun_data();
    void toldToQuitDuringARun();
    void spaceDoesNotAbort_data() { tabRows(); }
    void spaceDoesNotAbort();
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
    void anUnsavedResultIsNotReplacedUnasked();

private:
    static void tabRows();
    void selectTab(int tab);
    MeasurementView *view() const;
    MeasurementPresenter *presenter() const;
    CurvePlot *plot() const;
    QString title() const { return m_fixture->window().getMainView()->tabText(m_tab); }
    QString dataFileName() const;
    QString messages() const { return view()->message->toPlainText(); }
    // One pixel; slow runs last several seconds so that they can be interrupted (their waits paced
    // on the steady clock), the others pass at once on model time.
    void configure(bool autoSave, bool slow);
    void start() { QTest::mouseClick(view()->controls->start_button, Qt::LeftButton); }
    bool waitForFinish(int count = 1);
    bool waitForPoints(int count);
    void saveByHand();
    QStringList journals() const { return RunJournal::paths(RunJournal::folder()); }
    // A finished run's journal, copied into folder, with saving off and the files meant for saveFolder;
    // a stabilised run tracks the maximum power point when tracking.
    void journalOfARun(const QString &folder, const QString &saveFolder, bool tracking = false);
    // A new program start that finds the journals of folder and answers their offers.
    void restartWith(const QString &folder, RunRecovery::Answer answer);

    std::unique_ptr<TabFixture> m_fixture;
    int m_tab = kJV;
};

void TestKeepData::tabRows()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("J-V") << kJV;
    QTest::newRow("stabilised") << kStabilised;
}

void TestKeepData::init()
{
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), TabFixture::onModelTime());
    selectTab(kJV);
}

void TestKeepData::selectTab(int tab)
{
    m_tab = tab;
    m_fixture->window().getMainView()->setCurrentIndex(tab);
}

void TestKeepData::cleanup() { m_fixture.reset(); }

MeasurementView *TestKeepData::view() const
{
    MainView *main = m_fixture->window().getMainView();
    return m_tab == kJV ? static_cast<MeasurementView *>(main->jv_view) : main->stabilised_view;
}

MeasurementPresenter *TestKeepData::presenter() const
{
    MainWindow &window = m_fixture->window();
    return m_tab == kJV ? static_cast<MeasurementPresenter *>(window.jvPresenter()) : window.stabilisedPresenter();
}

CurvePlot *TestKeepData::plot() const
{
    MainView *main = m_fixture->window().getMainView();
    return m_tab == kJV ? static_cast<CurvePlot *>(main->jv_view->jv_plot) : main->stabilised_view->stabilised_plot;
}

QString TestKeepData::dataFileName() const
{
    return m_tab == kJV ? "Device 1 J-V Data.csv" : "Device 1 Stabilised Current Data.csv";
}

void TestKeepData::configure(bool autoSave, bool slow)
{
    MainView *main = m_fixture->window().getMainView();
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(i == 0);
    IVSettings *jv = main->jv_view->jv_settings;
    jv->start_v->setValue(0.0);
    jv->end_v->setValue(1.1);
    jv->inc_v->setValue(0.1);
    jv->hysteresis->setValue(0);
    jv->settle_time->setValue(slow ? 0.3 : 0.0);
    StablitySettings *stabilised = main->stabilised_view->stabilised_settings;
    stabilised->voltage->setValue(0.6);
    stabilised->duration->setValue(slow ? 0.1 : 0.01); // 6 s or 0.6 s
    stabilised->interval->setValue(0.1);
    view()->save->auto_save->setValue(autoSave ? 1 : 0);
    view()->save->setDirectory(m_fixture->dataDir());
    m_fixture->clock().setPaced(slow);
}

bool TestKeepData::waitForFinish(int count)
{
    QElapsedTimer timer;
    timer.start();
    // A run's last word, whichever way it ended.
    static const QRegularExpression ending("Measurement (finished|stopped|failed)");
    while (messages().count(ending) < count && timer.elapsed() < 60000)
        QTest::qWait(20);
    return messages().count(ending) >= count;
}

bool TestKeepData::waitForPoints(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (!(plot()->active_curve && int(plot()->active_curve->dataSize()) >= count) && timer.elapsed() < 30000)
        QTest::qWait(20);
    return plot()->active_curve && int(plot()->active_curve->dataSize()) >= count;
}

void TestKeepData::saveByHand()
{
    QTest::mouseClick(view()->save->save_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter()->busy(), 30000);
}

void TestKeepData::stoppedRunStaysUnsaved()
{
    QFETCH(int, tab);
    selectTab(tab);
    configure(true, true);
    start();
    QVERIFY(waitForPoints(2));
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    QVERIFY(waitForFinish());
    // Not saved by itself (the operator may be discarding it), but not lost either.
    QVERIFY(!QFile::exists(m_fixture->dataFile(dataFileName())));
    QVERIFY(title().endsWith('*'));
    m_fixture->answer = false;
    QVERIFY(!m_fixture->window().close());
    QCOMPARE(m_fixture->asked, QStringList{"Unsaved Data | There is unsaved data, close anyway?"});

    saveByHand();
    QVERIFY(!title().endsWith('*'));
    QVERIFY2(!messages().contains("Error saving data"), qPrintable(messages()));
    QVERIFY(messages().contains("Data saved to " + m_fixture->dataDir()));
    QVERIFY(rows(m_fixture->dataFile(dataFileName())).size() >= 2 + 2);
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Light Temperature Data.csv")).size(), 1 + 10); // before the first pixel
    if (m_tab == kJV) // the cut sweep has no figures: a metrics file of the header alone
        QCOMPARE(rows(m_fixture->dataFile("Device 1 Metrics.csv")).size(), 1);
}

void TestKeepData::startWithAnUnsavedResult_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("refusedStart");
    QTest::addColumn<bool>("discard");
    for (const auto &[name, tab] : {std::pair{"J-V", kJV}, std::pair{"stabilised", kStabilised}}) {
        QTest::addRow("%s, refused start", name) << tab << true << false;
        QTest::addRow("%s, keep it", name) << tab << false << false;
        QTest::addRow("%s, discard it", name) << tab << false << true;
    }
}

void TestKeepData::startWithAnUnsavedResult()
{
    QFETCH(int, tab);
    selectTab(tab);
    QFETCH(bool, refusedStart);
    QFETCH(bool, discard);
    configure(false, false);
    start();
    QVERIFY(waitForFinish());
    QVERIFY(title().endsWith('*'));

    m_fixture->answer = discard;
    if (refusedStart) { // the new settings fail their checks before anything is asked or dropped
        view()->save->auto_save->setValue(1);
        view()->save->device->setText("");
    }
    start();
    const QString question = "Unsaved Data | There is unsaved data, discard it and start a new measurement?";
    QCOMPARE(m_fixture->asked, refusedStart ? QStringList() : QStringList{question});
    if (refusedStart)
        QVERIFY(messages().endsWith("No device label entered"));
    if (discard) {
        QVERIFY(waitForFinish(2));
        QCOMPARE(messages().count("Measurement started"), 2);
        QVERIFY(title().endsWith('*')); // the new run's result
        return;
    }
    QVERIFY(!presenter()->busy());
    QCOMPARE(messages().count("Measurement started"), 1);
    QVERIFY(title().endsWith('*'));
    view()->save->device->setText("Device 1");
    saveByHand();
    QVERIFY(QFile::exists(m_fixture->dataFile(dataFileName())));
}

void TestKeepData::saveFolderCheckedBeforeTheRun()
{
    QFETCH(int, tab);
    selectTab(tab);
    configure(true, false);
    view()->save->setDirectory(m_fixture->dataFile("removed"));
    start();
    QVERIFY(messages().endsWith("Save directory does not exist: " + m_fixture->dataFile("removed")));
    QVERIFY(!messages().contains("Measurement started"));
    QVERIFY(!presenter()->busy());
    QVERIFY(view()->device->isEnabled());
    QTest::qWait(200);
    QCOMPARE(m_fixture->simulator().model().commandLog(), QStringList()); // not one command sent
}

void TestKeepData::saveFieldsRefusedBeforeTheRun_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("folderIsAFile");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a folder that is a file") << "Device 1" << true << "Save directory is not a folder: ";
    QTest::newRow("a label with a line feed")
        << "Cell\nA" << false << "Device label not valid: the device label holds a control character";
    QTest::newRow("a label of 300 bytes")
        << QString(300, 'x') << false
        << "Device label not valid: the device label is 300 bytes long; a file name holds 215";
}

// Refused at Start, not after the whole run has measured: not one command reaches the instrument.
void TestKeepData::saveFieldsRefusedBeforeTheRun()
{
    QFETCH(QString, label);
    QFETCH(bool, folderIsAFile);
    QFETCH(QString, refusal);
    configure(true, false);
    const QString file = m_fixture->dataFile("a file");
    QFile(file).open(QIODevice::WriteOnly);
    if (folderIsAFile)
        view()->save->setDirectory(file);
    view()->save->device->setText(label);
    start();
    QVERIFY2(messages().contains(refusal), qPrintable(messages()));
    QVERIFY(!messages().contains("Measurement started"));
    QTest::qWait(200);
    QCOMPARE(m_fixture->simulator().model().commandLog(), QStringList());
}

void TestKeepData::failedSaveIsKeptAndRetried()
{
    QFETCH(int, tab);
    selectTab(tab);
    SmallFileSystem full;
    if (!full.available())
        QSKIP(qPrintable(full.reason()));
    configure(true, false);
    view()->save->setDirectory(full.path());
    start();
    full.fill(); // after the start's check: the disk fills during the run
    QVERIFY(waitForFinish());
    const QString reason = ": No space left on device";
    QVERIFY2(messages().contains("Error saving data: Device 1 Light Temperature Data.csv" + reason),
             qPrintable(messages()));
    QVERIFY2(messages().contains("Error saving data: " + dataFileName() + reason), qPrintable(messages()));
    QVERIFY(!messages().contains("Data saved to"));
    QVERIFY(title().endsWith('*'));
    QCOMPARE(QDir(full.path()).entryList(QDir::Files), QStringList{"filler"}); // nothing half-written

    // The retry writes every file the failed save should have, the light readings included.
    view()->save->setDirectory(m_fixture->dataDir());
    saveByHand();
    QVERIFY(messages().endsWith("Data saved to " + m_fixture->dataDir()));
    QVERIFY(!title().endsWith('*'));
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Light Temperature Data.csv")).size(), 1 + (m_tab == kJV ? 20 : 10));
    QVERIFY(rows(m_fixture->dataFile(dataFileName())).size() > 2);
    const QString settings =
        m_tab == kJV ? "Settings/Device 1 J-V Settings.csv" : "Settings/Device 1 Stabilised Current Settings.csv";
    QVERIFY(QFile::exists(m_fixture->dataFile(settings)));
    if (m_tab == kJV)
        QCOMPARE(rows(m_fixture->dataFile("Device 1 Metrics.csv")).size(), 2);
}

void TestKeepData::aRetryKeepsTheRunsFilesTogether_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::newRow("retried into the same folder") << false;
    QTest::newRow("retried into another folder") << true;
}

// The disk fills after the light readings' file: the retry writes only what is missing into the
// same folder, or every file into another, so that a run's files are never split.
void TestKeepData::aRetryKeepsTheRunsFilesTogether()
{
    QFETCH(bool, elsewhere);
    SmallFileSystem disk;
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    configure(true, false);
    view()->save->setDirectory(disk.path());
    start();
    disk.fill(4); // a page: the light file's room, not the data file's
    QVERIFY(waitForFinish());
    QVERIFY2(messages().contains("Error saving data: Device 1 J-V Data.csv: No space left on device"),
             qPrintable(messages()));
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), (QStringList{"Device 1 Light Temperature Data.csv", "filler"}));

    const QString target = elsewhere ? m_fixture->dataDir() : disk.path();
    QVERIFY(QFile::remove(QDir(disk.path()).filePath("filler")));
    view()->save->setDirectory(target);
    saveByHand();
    QStringList expected{"Device 1 Diode Fit.csv", "Device 1 J-V Data.csv", "Device 1 Light Temperature Data.csv",
                         "Device 1 Metrics.csv", "Settings/Device 1 J-V Settings.csv"};
    QCOMPARE(filesUnder(target), expected); // once each: no "(2)"
    QCOMPARE(rows(QDir(target).filePath("Device 1 Light Temperature Data.csv")).size(), 1 + 20);
    if (elsewhere)
        QVERIFY2(messages().endsWith("Data saved to " + target +
                                     " (all of the run's files: those an earlier save wrote to " + disk.path() +
                                     " are written here too)"),
                 qPrintable(messages()));
    else
        QVERIFY(messages().endsWith("Data saved to " + target));
    QVERIFY(!title().endsWith('*'));
}

void TestKeepData::faultKeepsTheFiguresOfCompletedSweeps()
{
    configure(true, false);
    m_fixture->clock().setPaced(true); // the fault is set while pixel 2 is being set up
    view()->device->pixel_boxes[1]->setChecked(true);
    m_fixture->window().getMainView()->jv_view->jv_settings->settle_time->setValue(0.05);
    start();
    QVERIFY(TabFixture::waitForText(view()->message, "Measuring pixel 2"));
    sim::Faults faults;
    faults.dropAfter = 6; // three steps into the second sweep
    m_fixture->simulator().model().setFaults(faults);
    QVERIFY(waitForFinish());
    // The real error, and no made-up one after it: every file was written.
    QVERIFY2(!messages().contains("Error saving data"), qPrintable(messages()));
    QVERIFY(messages().contains("Data saved to " + m_fixture->dataDir()));
    QVERIFY(!title().endsWith('*'));
    const QList<QByteArray> metrics = rows(m_fixture->dataFile("Device 1 Metrics.csv"));
    QCOMPARE(metrics.size(), 2);
    QVERIFY(metrics[1].startsWith("Pixel 1,"));
    const QList<QByteArray> data = rows(m_fixture->dataFile(dataFileName()));
    QCOMPARE(data[0], QByteArray("Pixel 1,,Pixel 2,\r"));
}

// The link drops after the light readings, before the first reading of a pixel: what was
// measured is saved, and no data file is left without its header.
void TestKeepData::lightReadingsAloneWriteNoEmptyDataFile()
{
    QFETCH(int, tab);
    selectTab(tab);
    configure(true, false);
    // Paced: the set-up's commands are not answered, and only its waits let the simulator drop
    // the link before the pixel's first reading.
    m_fixture->clock().setPaced(true);
    sim::Faults faults;
    faults.dropAfter = 35; // the readout's commands
    m_fixture->simulator().model().setFaults(faults);
    start();
    QVERIFY(waitForFinish());
    QVERIFY2(messages().contains("Measurement failed"), qPrintable(messages()));
    QVERIFY2(messages().contains("Data saved to " + m_fixture->dataDir()), qPrintable(messages()));
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Light Temperature Data.csv")).size(), 1 + 10);
    QVERIFY(!QFile::exists(m_fixture->dataFile(dataFileName())));
    for (const QFileInfo &file : QDir(m_fixture->dataDir()).entryInfoList(QDir::Files))
        QVERIFY2(file.size() > 0, qPrintable(file.fileName()));
}

void TestKeepData::closingDuringARun_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("autoSave");
    for (const auto &[name, tab] : {std::pair{"J-V", kJV}, std::pair{"stabilised", kStabilised}}) {
        QTest::addRow("%s, saving on", name) << tab << true;
        QTest::addRow("%s, saving off", name) << tab << false;
    }
}

void TestKeepData::closingDuringARun()
{
    QFETCH(int, tab);
    selectTab(tab);
    QFETCH(bool, autoSave);
    configure(autoSave, true);
    start();
    QVERIFY(waitForPoints(2));
    QElapsedTimer held;
    held.start();
    QVERIFY(!m_fixture->window().close()); // Yes, but the window waits for the run, responsive
    QVERIFY(held.elapsed() < 200);
    QVERIFY(m_fixture->window().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().isVisible(), 10000);
    QStringList asked{"Close? | Measurement is still running, close anyway?"};
    if (!autoSave) // what was measured is still unsaved: asked again
        asked << "Unsaved Data | There is unsaved data, close anyway?";
    QCOMPARE(m_fixture->asked, asked);
    QCOMPARE(QFile::exists(m_fixture->dataFile(dataFileName())), autoSave);
    if (autoSave)
        QVERIFY(rows(m_fixture->dataFile(dataFileName())).size() >= 2 + 2);
}

void TestKeepData::toldToQuitDuringARun_data() { closingDuringARun_data(); }

// SIGTERM (a logout, a shutdown) during a run: no question, the output switched off, the files
// written when saving is on; otherwise the journal stays for the next start.
void TestKeepData::toldToQuitDuringARun()
{
    QFETCH(int, tab);
    selectTab(tab);
    QFETCH(bool, autoSave);
    configure(autoSave, true);
    StopSignals signalled;
    connect(&signalled, &StopSignals::received, &m_fixture->window(), &MainWindow::closeOnSignal);
    start();
    QVERIFY(waitForPoints(2));
    const QString journal = journals().value(0);
    QVERIFY(!journal.isEmpty());
    ::raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().isVisible(), 10000);
    QCOMPARE(m_fixture->asked, QStringList());
    const QStringList log = m_fixture->simulator().model().commandLog();
    QVERIFY2(log.lastIndexOf("smu1 set enabled False") >
                 log.lastIndexOf(QRegularExpression("smu1 (oneshot|measure).*")),
             qPrintable(log.mid(log.size() - 6).join("; ")));
    QVERIFY(!m_fixture->simulator().model().enabled(1));
    QCOMPARE(QFile::exists(m_fixture->dataFile(dataFileName())), autoSave);
    QCOMPARE(QFile::exists(journal), !autoSave);
}

void TestKeepData::spaceDoesNotAbort()
{
    QFETCH(int, tab);
    selectTab(tab);
    MainWindow &window = m_fixture->window();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    configure(false, true);
    start();
    QVERIFY(waitForPoints(1));
    QVERIFY(QApplication::focusWidget() != view()->controls->stop_button);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Space);
    QTest::qWait(500);
    QVERIFY(presenter()->busy());
    QVERIFY(!messages().contains("Measurement finished"));
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    QVERIFY(waitForFinish());
    QVERIFY(messages().endsWith("Measurement stopped"));
}

void TestKeepData::journalFollowsTheResult()
{
    QFETCH(int, tab);
    selectTab(tab);
    configure(false, false);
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
    QVERIFY(waitForFinish(2));
    const QString second = journals().value(0);
    QVERIFY(!second.isEmpty());
    m_fixture->answer = true; // discard it and start a new run
    start();
    QVERIFY(waitForFinish(3));
    QCOMPARE(journals().size(), 1);
    QVERIFY(journals().first() != second);

    QVERIFY(m_fixture->window().close()); // "There is unsaved data, close anyway?" Yes
    QCOMPARE(journals(), QStringList());
}

void TestKeepData::journalOfARun(const QString &folder, const QString &saveFolder, bool tracking)
{
    configure(false, false);
    view()->device->pixel_boxes[2]->setChecked(true);
    m_fixture->window().getMainView()->jv_view->jv_settings->hysteresis->setValue(1);
    m_fixture->window().getMainView()->stabilised_view->stabilised_settings->mode->setCurrentIndex(tracking ? 1 : 0);
    view()->save->setDirectory(saveFolder);
    start();
    QVERIFY(waitForFinish());
    QCOMPARE(journals().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(presenter()->journalWritten(), 10000);
    QVERIFY(QFile::copy(journals().first(), QDir(folder).filePath(QFileInfo(journals().first()).fileName())));
}

void TestKeepData::restartWith(const QString &folder, RunRecovery::Answer answer)
{
    m_fixture.reset();
    TabFixture::Startup startup{};
    startup.seed = [folder](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        for (const QString &path : RunJournal::paths(folder))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    startup.answer = answer;
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    selectTab(m_tab);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->offers.isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter()->busy(), 30000);
}

void TestKeepData::recoveryWritesTheFilesOfANormalSave_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("tracking");
    QTest::newRow("J-V, both ways") << kJV << false;
    QTest::newRow("stabilised") << kStabilised << false;
    QTest::newRow("stabilised, tracking") << kStabilised << true;
}

void TestKeepData::recoveryWritesTheFilesOfANormalSave()
{
    QFETCH(int, tab);
    QFETCH(bool, tracking);
    selectTab(tab);
    QTemporaryDir kept, saved, recovered;
    journalOfARun(kept.path(), saved.path(), tracking);
    saveByHand();
    const QStringList files = filesUnder(saved.path());
    QVERIFY(files.contains(m_tab == kJV ? "Device 1 Hysteresis Index.csv" : dataFileName()));
    QCOMPARE(files.contains("Device 1 Stabilised PCE.csv"), tracking);
    QVERIFY(files.contains("Device 1 Light Temperature Data.csv"));
    const QString tabKey = m_tab == kJV ? "jv" : "stabilised";
    const auto catalogued = TabFixture::cataloguedRun(tabKey);
    QVERIFY(catalogued);

    restartWith(kept.path(), {RunRecovery::Action::Write, recovered.path()});
    QCOMPARE(m_fixture->offers.size(), 1);
    QVERIFY2(messages().contains("Data saved to " + recovered.path()), qPrintable(messages()));
    QCOMPARE(filesUnder(recovered.path()), files);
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
    QCOMPARE(plot()->curves().size(), m_tab == kJV ? 4 : 2);

    // The recovered run's catalogue entry is the saved one's, in its own folder.
    auto recoveredEntry = TabFixture::cataloguedRun(tabKey, 10000, TabFixture::Ended::Unknown);
    QVERIFY(recoveredEntry);
    QVERIFY(!recoveredEntry->run.ended); // the journal does not say
    recoveredEntry->run.folder.replace(recovered.path(), saved.path());
    recoveredEntry->run.files.replaceInStrings(recovered.path(), saved.path());
    for (CatalogueEntry::Stabilised &pixel : recoveredEntry->stabilised)
        pixel.file.replace(recovered.path(), saved.path());
    const auto difference = entryDifference(*catalogued, *recoveredEntry);
    QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

void TestKeepData::offeredAtStartup_data()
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

void TestKeepData::offeredAtStartup()
{
    QFETCH(int, tab);
    QFETCH(int, action);
    QFETCH(bool, elsewhere);
    QFETCH(bool, written);
    QFETCH(bool, kept);
    selectTab(tab);
    QTemporaryDir journalCopy, own, other;
    journalOfARun(journalCopy.path(), own.path());
    const RecoveredRun expected = RecoveredRun::readFile(RunJournal::paths(journalCopy.path()).first());

    restartWith(journalCopy.path(), {RunRecovery::Action(action), elsewhere ? other.path() : QString()});
    QCOMPARE(m_fixture->offers.size(), 1);
    const RunRecovery::Offer &offer = m_fixture->offers.first();
    QVERIFY(offer.run);
    QCOMPARE(offer.run->readings, expected.readings);
    const QString text = RunRecovery::describe(offer);
    QVERIFY2(text.startsWith("A " + presenter()->tabName() + " run ended without writing its files.\n\nStarted: "),
             qPrintable(text));
    QVERIFY2(text.contains("\nMeasured: " + QLocale().toString(expected.readings) +
                           " readings of pixels 1 and 3, with light and temperature\nSave folder: " + own.path() +
                           " (label \"Device 1\")\n\n"),
             qPrintable(text));

    const QString target = elsewhere ? other.path() : own.path();
    QCOMPARE(QFile::exists(QDir(target).filePath(dataFileName())), written);
    QCOMPARE(journals().size(), kept ? 1 : 0);
    QCOMPARE(title().endsWith('*'), false);
    if (written)
        QVERIFY(messages().contains(expected.started.toLocalTime().toString("'Run of 'd MMM HH:mm' recovered: '") +
                                    QLocale().toString(expected.readings) + " readings"));
    else
        QCOMPARE(filesUnder(own.path()), QStringList());
}

void TestKeepData::unreadableJournalIsReportedAndKept_data()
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
        << "line 8 is damaged or out of place (it does not match its checksum), and no reading comes before it"
        << false;
}

void TestKeepData::unreadableJournalIsReportedAndKept()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(bool, discard);
    QTemporaryDir folder;
    QFile file(folder.filePath("20261216-140211-001-77.journal"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    restartWith(folder.path(), {discard ? RunRecovery::Action::Discard : RunRecovery::Action::Write, QString()});
    const RunRecovery::Offer &offer = m_fixture->offers.first();
    QVERIFY(!offer.run);
    QVERIFY2(offer.problem.startsWith(problem), qPrintable(offer.problem));
    QVERIFY(RunRecovery::describe(offer).startsWith("The run journal " + offer.path + " cannot be read: " + problem));
    QCOMPARE(journals().size(), discard ? 0 : 1);
}

// A logout while the program asks what to do with a run: the question is answered "Later" and the
// window goes at once; the journal waits for the next start.
void TestKeepData::toldToQuitDuringTheRecoveryQuestion()
{
    selectTab(kStabilised);
    QTemporaryDir kept, saved;
    journalOfARun(kept.path(), saved.path());
    m_fixture.reset();
    StopSignals signalled;
    std::optional<RunRecovery::Answer> answered;
    QElapsedTimer sinceSignal;
    TabFixture::Startup startup{};
    startup.seed = [&](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        for (const QString &path : RunJournal::paths(kept.path()))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    startup.ask = [&](QWidget *parent, const RunRecovery::Offer &offer) {
        connect(&signalled, &StopSignals::received, qobject_cast<MainWindow *>(parent), &MainWindow::closeOnSignal);
        // Once the question is up: a modal box's nested loop runs this.
        QTimer::singleShot(200, [&] {
            QVERIFY(QApplication::activeModalWidget());
            sinceSignal.start();
            ::raise(SIGTERM);
        });
        answered = RunRecovery::askWithDialogs(parent, offer);
        return *answered;
    };
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 10000);
    QCOMPARE(int(answered->action), int(RunRecovery::Action::Later));
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->window().isVisible() && !QApplication::activeModalWidget(), 10000);
    // Well within the bound after which the program would end itself with a failure.
    QVERIFY2(sinceSignal.elapsed() < MainWindow::kSignalCloseBoundMs / 2,
             qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(m_fixture->offers.size(), 1);
    QCOMPARE(journals().size(), 1);
}

void TestKeepData::journalOfARunningProgramIsLeftAlone()
{
    QTemporaryDir folder;
    // Another program's run, still going: its journal is held.
    auto running = RunJournal::begin(folder.path(), "Stabilised Current", RunId::make(), SettingsRecord());
    m_fixture.reset();
    TabFixture::Startup startup{};
    startup.seed = [&](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        QVERIFY(QFile::rename(running->path(), QDir(journalFolder).filePath("held.journal")));
    };
    startup.answer = {RunRecovery::Action::Discard, QString()};
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    QTest::qWait(200);
    QCOMPARE(m_fixture->offers.size(), 0);
    QCOMPARE(journals().size(), 1);
}

// A second run of one tab offered while the first's files could not be written: it replaces the
// tab's unsaved result only on the operator's word, and its journal waits otherwise.
void TestKeepData::anUnsavedResultIsNotReplacedUnasked()
{
    selectTab(kStabilised);
    QTemporaryDir kept, saved;
    journalOfARun(kept.path(), saved.path());
    m_fixture = std::make_unique<TabFixture>(); // a second program's run
    selectTab(kStabilised);
    journalOfARun(kept.path(), saved.path());
    QCOMPARE(RunJournal::paths(kept.path()).size(), 2);
    m_fixture.reset();
    TabFixture::Startup startup{};
    startup.seed = [&](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        for (const QString &path : RunJournal::paths(kept.path()))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    startup.answer = {RunRecovery::Action::Write, saved.filePath("gone")}; // a folder that is not there
    startup.no = true;
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    selectTab(kStabilised);
    QTRY_VERIFY2_WITH_TIMEOUT(m_fixture->offers.size() == 2, qPrintable(messages() + m_fixture->asked.join("; ")),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter()->busy(), 30000);
    QVERIFY(title().endsWith('*'));
    QCOMPARE(m_fixture->asked.filter("holds unsaved data").size(), 1);
    QVERIFY2(messages().count(" recovered: ") == 1, qPrintable(messages()));
    QCOMPARE(journals().size(), 2); // the first's with the tab, the second's for the next start
    // The recovered run's folder and label are the tab's save fields.
    QCOMPARE(view()->getSettings().toText("SAVE", "directory"), saved.filePath("gone"));
}

QTEST_MAIN(TestKeepData)
#include "tst_keepdata.moc"
