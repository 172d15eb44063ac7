/*
 * Drives the main window through its own widgets on the J-V or the stabilised tab, and starts it
 * again on journals that an earlier run left. m_tab decides which view, presenter, plot and file
 * name the helpers use, so a tab is chosen before a run is configured. A run then goes through
 * configure, start and one of the waits, which keep the event loop turning. For recovery,
 * journalOfARun puts a journal aside and restartWith hands it to a new window.
 */
#include "KeepDataTest.h"

#include <QDirIterator>
#include <QtTest>
#include <qwt_plot_curve.h>

QStringList KeepDataTest::filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, and callers compare whole lists.
    files.sort();
    return files;
}

void KeepDataTest::startFixture()
{
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), TabFixture::onModelTime());
    selectTab(kJV);
}

void KeepDataTest::tabRows()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("J-V") << kJV;
    QTest::newRow("stabilised") << kStabilised;
}

void KeepDataTest::selectTab(int tab)
{
    m_tab = tab;
    m_fixture->window().getMainView()->setCurrentIndex(tab);
}

MeasurementView *KeepDataTest::view() const
{
    MainView *main = m_fixture->window().getMainView();
    // The cast gives both branches one type; the other pointer then converts to the shared base.
    return m_tab == kJV ? static_cast<MeasurementView *>(main->jv_view) : main->stabilised_view;
}

MeasurementPresenter *KeepDataTest::presenter() const
{
    MainWindow &window = m_fixture->window();
    return m_tab == kJV ? static_cast<MeasurementPresenter *>(window.jvPresenter()) : window.stabilisedPresenter();
}

CurvePlot *KeepDataTest::plot() const
{
    MainView *main = m_fixture->window().getMainView();
    return m_tab == kJV ? static_cast<CurvePlot *>(main->jv_view->jv_plot) : main->stabilised_view->stabilised_plot;
}

QString KeepDataTest::dataFileName() const
{
    return m_tab == kJV ? "Device 1 J-V Data.csv" : "Device 1 Stabilised Current Data.csv";
}

void KeepDataTest::configure(bool autoSave, bool slow)
{
    MainView *main = m_fixture->window().getMainView();
    // Only the chosen tab's pixel boxes and save fields are set, while the sweep and stabilised
    // settings below are set whichever tab is chosen.
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(i == 0);
    IVSettings *jv = main->jv_view->jv_settings;
    // 0 to 1.1 V in steps of 0.1 V makes 12 points, with no reverse sweep.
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

// Counts endings in all the text the message box holds, so a second run in the same window needs a
// count of 2. A stopped or failed run counts too.
bool KeepDataTest::waitForFinish(int count)
{
    QElapsedTimer timer;
    timer.start();
    // A run's last word, whichever way it ended.
    static const QRegularExpression ending("Measurement (finished|stopped|failed)");
    while (messages().count(ending) < count && timer.elapsed() < 60000)
        QTest::qWait(20);
    return messages().count(ending) >= count;
}

bool KeepDataTest::waitForPoints(int count)
{
    QElapsedTimer timer;
    timer.start();
    // There may be no active curve yet, so the pointer is tested before its size. Only that
    // curve's points count, not the whole run's.
    while (!(plot()->active_curve && int(plot()->active_curve->dataSize()) >= count) && timer.elapsed() < 30000)
        QTest::qWait(20);
    return plot()->active_curve && int(plot()->active_curve->dataSize()) >= count;
}

void KeepDataTest::saveByHand()
{
    QTest::mouseClick(view()->save->save_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter()->busy(), 30000);
}

void KeepDataTest::journalOfARun(const QString &folder, const QString &saveFolder, bool tracking)
{
    configure(false, false);
    // These changes must follow configure, which leaves only the first pixel checked, turns
    // hysteresis off and sets the fixture's own directory.
    view()->device->pixel_boxes[2]->setChecked(true);
    m_fixture->window().getMainView()->jv_view->jv_settings->hysteresis->setValue(1);
    m_fixture->window().getMainView()->stabilised_view->stabilised_settings->mode->setCurrentIndex(tracking ? 1 : 0);
    view()->save->setDirectory(saveFolder);
    start();
    QVERIFY(waitForFinish());
    QCOMPARE(journals().size(), 1);
    // The run's last message can come before its journal is fully written, and a copy taken then
    // could be cut short.
    QTRY_VERIFY_WITH_TIMEOUT(presenter()->journalWritten(), 10000);
    QVERIFY(QFile::copy(journals().first(), QDir(folder).filePath(QFileInfo(journals().first()).fileName())));
}

void KeepDataTest::restartWith(const QString &folder, RunRecovery::Answer answer)
{
    // The old window goes first: assigning alone would build the new fixture while the old one
    // still lived.
    m_fixture.reset();
    TabFixture::Startup startup{};
    startup.seed = [folder](const QString &journalFolder) {
        QDir().mkpath(journalFolder);
        // The journals are moved, not copied, so a second restart from the same folder would find
        // none.
        for (const QString &path : RunJournal::paths(folder))
            QFile::rename(path, QDir(journalFolder).filePath(QFileInfo(path).fileName()));
    };
    startup.answer = answer;
    m_fixture = std::make_unique<TabFixture>(TabFixture::serialInstrument(), startup);
    selectTab(m_tab);
    // The offer is awaited first, because a presenter that has not yet begun on it is not busy and
    // the next wait would pass at once.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->offers.isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter()->busy(), 30000);
}
