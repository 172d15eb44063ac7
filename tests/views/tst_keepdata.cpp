#include "SmallFileSystem.h"
#include "TabFixture.h"

#include <qwt_plot_curve.h>

#include <QtTest>

namespace {

QList<QByteArray> rows(const QString &path) { return TabFixture::rows(path); }

const int kJV = 0;
const int kStabilised = 2;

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
    void failedSaveIsKeptAndRetried_data() { tabRows(); }
    void failedSaveIsKeptAndRetried();
    void faultKeepsTheFiguresOfCompletedSweeps();
    void closingDuringARun_data();
    void closingDuringARun();
    void spaceDoesNotAbort_data() { tabRows(); }
    void spaceDoesNotAbort();

private:
    static void tabRows();
    void selectTab(int tab);
    MeasurementView *view() const;
    MeasurementPresenter *presenter() const;
    CurvePlot *plot() const;
    QString title() const { return m_fixture->window().getMainView()->tabText(m_tab); }
    QString dataFileName() const;
    QString messages() const { return view()->message->toPlainText(); }
    // One pixel; slow runs last several seconds so that they can be interrupted.
    void configure(bool autoSave, bool slow);
    void start() { QTest::mouseClick(view()->controls->start_button, Qt::LeftButton); }
    bool waitForFinish(int count = 1);
    bool waitForPoints(int count);
    void saveByHand();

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
    m_fixture = std::make_unique<TabFixture>();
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
}

bool TestKeepData::waitForFinish(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (messages().count("Measurement finished") < count && timer.elapsed() < 60000)
        QTest::qWait(20);
    return messages().count("Measurement finished") >= count;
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
    QVERIFY(messages().endsWith("Save directory does not exist"));
    QVERIFY(!messages().contains("Measurement started"));
    QVERIFY(!presenter()->busy());
    QVERIFY(view()->device->isEnabled());
    QTest::qWait(200);
    QCOMPARE(m_fixture->simulator().model().commandLog(), QStringList()); // not one command sent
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
    QVERIFY2(messages().contains("Error saving data: Device 1 Light Temperature Data.csv" + reason), qPrintable(messages()));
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
    const QString settings = m_tab == kJV ? "Settings/Device 1 J-V Settings.csv" : "Settings/Device 1 Stabilised Current Settings.csv";
    QVERIFY(QFile::exists(m_fixture->dataFile(settings)));
    if (m_tab == kJV)
        QCOMPARE(rows(m_fixture->dataFile("Device 1 Metrics.csv")).size(), 2);
}

void TestKeepData::faultKeepsTheFiguresOfCompletedSweeps()
{
    configure(true, false);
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
}

QTEST_MAIN(TestKeepData)
#include "tst_keepdata.moc"
