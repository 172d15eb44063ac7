#include "KeepDataTest.h"
#include "SmallFileSystem.h"

#include "app/StopSignals.h"

#include <QtTest>
#include <qwt_plot_curve.h>

#include <csignal>

// What the J-V and stabilised tabs do with a result that has not reached its files: whatever ends
// the run, it stays marked unsaved, is asked about before it is dropped, and a failed save can be
// retried. Run as an operator would against the simulated instrument on a pseudo-terminal.
class TestKeepData : public KeepDataTest
{
    Q_OBJECT

private slots:
    void init() { startFixture(); }
    void cleanup() { m_fixture.reset(); }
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
    void anUnsavedResultIsNotReplacedUnasked();
};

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
