/*
 * Drives real MainWindow objects and checks their stored state, layout, tab registry, close
 * questions, instrument search and the reports made when an event handler throws. scripted()
 * replaces the window's dialogs and search with functions that record into an Answers object, and
 * recordReport() collects crash reports in shownReports. init() empties that list and the settings
 * before each test. main() must redirect the settings and temporary folders before the application
 * exists, because the tests clear the settings and delete the log found there.
 */
#include "FileBytes.h"

#include "app/CrashReporter.h"
#include "app/MainWindow.h"
#include "app/PhotrelApplication.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QRunnable>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the crash reporter showed, in order.
struct ShownReport
{
    QString software;
    QStringList lines;
    // Empty when the report could not be written to a log.
    QString logPath;
};
// Global because recordReport() is a plain function with no object to record into; init() clears
// it so that each test counts its own reports.
std::vector<ShownReport> shownReports;

// Handed to the CrashReporter in main(). It returns at once, so a failing handler does not leave
// the test waiting at a dialog.
void recordReport(const QString &software, const QStringList &lines, const QString &logPath)
{
    shownReports.push_back({software, lines, logPath});
}

// Questions answered from a script, recorded as asked.
struct Answers
{
    // One entry per question, as "title | text"; tests compare the whole list, so an unexpected
    // question fails them too.
    QStringList asked;
    bool yes = false;
};

// The hooks keep a reference to answers, so it must outlive the window. The tests declare it
// before the window, which makes it the later of the two to be destroyed.
MainWindow::Hooks scripted(Answers &answers)
{
    // The search finds nothing and returns at once, so no test depends on the instruments around
    // it unless it sets its own search.
    return {[] { return DeviceAddressMap(); },
            [&answers](QWidget *, const QString &title, const QString &text) {
                answers.asked << title + " | " + text;
                return answers.yes;
            },
            InstrumentLink::realDevices(),
            [&answers](QWidget *, const RunRecovery::Offer &offer) {
                // Offers to recover a run go into the same list as the questions, so a stray offer
                // shows up where a test expects an empty list.
                answers.asked << "Unsaved Run | " + offer.path;
                return RunRecovery::Answer{};
            }};
}

// A result the stabilised tab holds unsaved: a recovered run whose files cannot be written.
void holdUnsavedResult(MainWindow &window)
{
    // Builds the smallest run that can be recovered: one sweep with a single point (time 0,
    // voltage 0.5, density -0.01), and a reading count of 1 to match.
    RecoveredRun run;
    run.tab = StabilisedPresenter::key;
    run.settings = window.getMainView()->stabilised_view->getSettings();
    GrowingSeries<double> time, voltage, density;
    time.append(0);
    voltage.append(0.5);
    density.append(-0.01);
    run.series.append({SweepId{1, false}, {time.snapshot(), voltage.snapshot(), density.snapshot()}, std::nullopt});
    run.readings = 1;
    StabilisedPresenter *presenter = window.stabilisedPresenter();
    // The folder does not exist, so saving fails and the result stays unsaved. The recovery itself
    // is still expected to be accepted.
    QVERIFY(presenter->recoverRun(run, nullptr, "/nonexistent/folder"));
    // The attempt to save ends later, through the event loop; unsaved() is meaningful only once
    // the presenter is idle.
    QTRY_VERIFY(!presenter->busy());
    QVERIFY(presenter->unsaved());
}

// A measurement stand-in that runs until released.
class HeldRun : public QRunnable
{
public:
    // Keeps a reference to the flag, which must live until run() has returned. The thread pool
    // deletes the object afterwards, as QRunnable does by default.
    explicit HeldRun(std::atomic<bool> &release) : m_release(release) {}
    void run() override
    {
        // Checks the flag every 5 ms, so the pool's thread stays occupied, which the window takes
        // for a running measurement.
        while (!m_release.load())
            QThread::msleep(5);
    }

private:
    std::atomic<bool> &m_release;
};

// An object whose event handler fails.
class Faulty : public QObject
{
public:
    // Throws for QEvent::User and leaves other events to QObject. The tests send that event
    // themselves and go on afterwards, so the exception has to be caught between this handler and
    // sendEvent()'s caller.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("boom in an event handler");
        return QObject::event(event);
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartIsMaximisedOnTheFirstTab();
    void acceptedCloseStoresAndRestoresTheState();
    void unsavedMarks();
    void fitsSmallScreens_data();
    void fitsSmallScreens();
    void tabsAreFoundByKeyAndJournalsByKeyOrOldTitle();
    void closeQuestions_data();
    void closeQuestions();
    void discoveryLeavesTheWindowFree();
    void nothingFoundSaysWhatToDo();
    void escapedErrorIsLoggedAndShown();
    void crashLogIsNotFollowedThroughALink();
    void crashLogRefusesWhatIsNotTheUsersFile_data();
    void crashLogRefusesWhatIsNotTheUsersFile();
};

// An accepted close stores the window's state, so without the clearing a test would open its
// window as an earlier one left it.
void TestMainWindow::init()
{
    QSettings().clear();
    shownReports.clear();
}

// The settings are empty here, so this shows the defaults. The & in a tab title marks its shortcut
// letter and is part of the text.
void TestMainWindow::firstStartIsMaximisedOnTheFirstTab()
{
    Answers answers;
    MainWindow window(scripted(answers));
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QCOMPARE(window.getMainView()->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QString("Kavrin Photrel (Legacy) 1.7.0.0"));
    QCOMPARE(window.getMainView()->getTabTitles(),
             (QStringList{"&Characterisation", "&Lifetime", "&Stabilised Current", "&Results"}));
}

void TestMainWindow::fitsSmallScreens_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1280 x 720") << QSize(1280, 720);
    // 1600 / 2 = 800 and 1000 / 2 = 500.
    QTest::newRow("1600 x 1000 at scale 2") << QSize(800, 500); // its logical pixels
    QTest::newRow("1024 x 700") << QSize(1024, 700);
}

// Every field and figure is on screen or scrolls into it, and the plot keeps room to be read.
void TestMainWindow::fitsSmallScreens()
{
    Answers answers;
    MainWindow window(scripted(answers));
    // A first start opens maximised, and the size set below needs a normal window.
    window.showNormal();
    QFETCH(QSize, screen);
    // Qt would let the window be that small, and the layout is tried at exactly that size.
    QVERIFY2(
        window.minimumSizeHint().width() <= screen.width() && window.minimumSizeHint().height() <= screen.height(),
        qPrintable(QString("%1 x %2").arg(window.minimumSizeHint().width()).arg(window.minimumSizeHint().height())));
    window.setFixedSize(screen);
    // The window system may apply the size later, so the test waits for it before it measures.
    QTRY_COMPARE(window.size(), screen);
    const QRect inside = window.rect();
    // Scrolled into view (each scroll area around it, inner first), the widget shows inside the window.
    const auto reachable = [&](QWidget *widget) {
        // Walks up from the widget to the window. In each scroll area on the way, the widget's
        // place is worked out in that area's content and its centre is scrolled into view.
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(up)) {
                QCoreApplication::processEvents(); // the layout of a tab just shown
                const QRect at(widget->mapTo(area->widget(), QPoint()), widget->size());
                // The vertical margin is capped at 40: a box 300 high asks for 40 above and below
                // its centre rather than 150, which a small window could not show.
                area->ensureVisible(at.center().x(), at.center().y(), at.width() / 2, std::min(at.height() / 2, 40));
            }
        }
        QCoreApplication::processEvents();
        // visibleRegion() leaves out what parents clip and is in the widget's own coordinates, so
        // it is moved to the window's. It is empty on a tab that is not shown, which is why each
        // tab is made current first.
        const QRect visible = widget->visibleRegion().boundingRect().translated(widget->mapTo(&window, QPoint()));
        // A part is enough for a large widget: one 300 x 24 needs 40 x 20 in view. A smaller one,
        // say 30 x 16, has to show completely.
        return !visible.isEmpty() && inside.contains(visible) && visible.height() >= std::min(widget->height(), 20) &&
               visible.width() >= std::min(widget->width(), 40);
    };
    MainView *tabs = window.getMainView();
    const QList<TabView *> views = {tabs->jv_view, tabs->lifetime_view, tabs->stabilised_view};
    for (int index = 0; index < views.size(); ++index) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        TabView *view = views[index];
        QList<QWidget *> fields = {view->save->device, view->save->directory, view->controls->start_button,
                                   view->controls->stop_button, view->message};
        // The pointer is null in a tab that has no save button.
        if (view->save->save_button)
            fields << view->save->save_button;
        for (QWidget *field : fields)
            QVERIFY2(reachable(field),
                     qPrintable(QString("%1 in tab %2").arg(field->metaObject()->className()).arg(index)));
    }
    // The Results tab is handled apart: its view is not in the list above and has other fields.
    tabs->setCurrentIndex(3);
    QCoreApplication::processEvents();
    ResultsView *results = tabs->results_view;
    for (QWidget *field : QList<QWidget *>{results->label_edit, results->search_button, results->figure_box,
                                           results->export_button, results->folder_button, results->message})
        QVERIFY2(reachable(field), qPrintable(QString("%1 in the Results tab").arg(field->metaObject()->className())));
    QVERIFY(results->plots->width() >= 200);
    // The result table and copy button belong to the first tab, so it has to be shown again before
    // they can be reached.
    tabs->setCurrentIndex(0);
    QVERIFY(reachable(tabs->jv_view->jv_result));
    QVERIFY(reachable(tabs->jv_view->copy_button));
    QVERIFY(tabs->jv_view->jv_plot->width() >= 200);
}

void TestMainWindow::acceptedCloseStoresAndRestoresTheState()
{
    Answers answers;
    QRect geometry;
    {
        // The inner scope destroys the first window before another reads the settings, so what the
        // second one shows can only come from the store.
        MainWindow window(scripted(answers));
        window.showNormal();
        window.setGeometry(40, 50, 700, 500);
        window.getMainView()->setCurrentIndex(2);
        // Read back instead of assuming 700 x 500, because the layout's minimum size can make the
        // window larger than asked.
        geometry = window.geometry();
        QVERIFY(window.close());
    }
    QSettings settings;
    QCOMPARE(settings.value("MainWindow/maximised").toString(), QString("false"));
    QCOMPARE(settings.value("MainWindow/active_tab").toInt(), 2);
    QCOMPARE(settings.value("MainWindow/geometry").toRect(), geometry);

    MainWindow again(scripted(answers));
    QVERIFY(!(again.windowState() & Qt::WindowMaximized));
    QCOMPARE(again.getMainView()->currentIndex(), 2);
    QCOMPARE(again.geometry(), geometry);
    QVERIFY(answers.asked.isEmpty());

    // A window kept from a larger screen opens within this one.
    settings.setValue("MainWindow/geometry", QRect(3000, 2000, 4000, 3000));
    // The stored rectangle starts at 3000, 2000 and measures 4000 x 3000. On a smaller screen both
    // its place and its size have to be corrected.
    MainWindow moved(scripted(answers));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto text = [](const QRect &r) {
        return QString("%1 x %2 at %3, %4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    };
    const QRect placed = moved.geometry(); // its frame, if any, around it
    QVERIFY2(screen.contains(placed.topLeft()) && placed.width() <= screen.width() &&
                 placed.height() <= screen.height(),
             qPrintable(text(placed) + " on " + text(screen)));
}

void TestMainWindow::unsavedMarks()
{
    Answers answers;
    MainWindow window(scripted(answers));
    MainView *view = window.getMainView();
    // The signals are emitted from outside, without a measurement, to test just the link from
    // presenter to tab title. Lifetime gets none and must stay unmarked.
    emit window.jvPresenter()->unsaved_signal();
    emit window.stabilisedPresenter()->unsaved_signal();
    QCOMPARE(view->getTabTitles(),
             (QStringList{"&Characterisation*", "&Lifetime", "&Stabilised Current*", "&Results"}));
    emit window.jvPresenter()->saved_signal();
    emit window.stabilisedPresenter()->saved_signal();
    QCOMPARE(view->getTabTitles(), (QStringList{"&Characterisation", "&Lifetime", "&Stabilised Current", "&Results"}));
}

void TestMainWindow::tabsAreFoundByKeyAndJournalsByKeyOrOldTitle()
{
    Answers answers;
    MainWindow window(scripted(answers));
    const TabRegistry &tabs = window.tabs();
    QCOMPARE(tabs.keys(), MainWindow::tabKeys());
    QCOMPARE(tabs.keys(), (QStringList{"jv", "lifetime", "stabilised"}));
    QCOMPARE(tabs.find("stabilised")->presenter, window.stabilisedPresenter());
    // find() takes keys alone, so a title gives null. ofJournal() below takes either, because
    // older journals hold titles.
    QVERIFY(!tabs.find("Stabilised Current"));
    // Journals made before keys name their tab by its title.
    QCOMPARE(tabs.ofJournal("jv")->journaled, window.jvPresenter());
    QCOMPARE(tabs.ofJournal("Characterisation")->journaled, window.jvPresenter());
    QCOMPARE(tabs.ofJournal("Stabilised Current")->journaled, window.stabilisedPresenter());
    // The lifetime tab is found but has no journaled presenter, whereas an unknown name such as
    // "Sweeps" gives no tab at all. Callers have to check both pointers.
    QVERIFY(!tabs.ofJournal("lifetime")->journaled);
    QVERIFY(!tabs.ofJournal("Sweeps"));
}

void TestMainWindow::closeQuestions_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("closed");

    // Written in the "title | text" form that scripted() records.
    const QString running = "Close? | Measurement is still running, close anyway?";
    const QString unsaved = "Unsaved Data | There is unsaved data, close anyway?";
    QTest::newRow("nothing to lose") << false << false << false << "" << true;
    QTest::newRow("unsaved, No") << true << false << false << unsaved << false;
    QTest::newRow("unsaved, Yes") << true << false << true << unsaved << true;
    // Expects one question although both reasons apply: the running measurement is asked about
    // first, and No ends the matter before unsaved data comes up.
    QTest::newRow("running and unsaved, No") << true << true << false << running << false;
}

void TestMainWindow::closeQuestions()
{
    QFETCH(bool, unsaved);
    QFETCH(bool, running);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(bool, closed);
    Answers answers;
    answers.yes = yes;
    // Declared before the window, and so before its thread pool, because HeldRun reads it from a
    // pool thread.
    std::atomic<bool> release{false};
    MainWindow window(scripted(answers));
    if (unsaved)
        holdUnsavedResult(window);
    if (running) {
        window.threadPool().start(new HeldRun(release));
        // Waits until the pool thread has taken the run, so that the close meets a measurement in
        // progress.
        QTRY_COMPARE(window.threadPool().activeThreadCount(), 1);
    }
    QCOMPARE(window.close(), closed);
    QCOMPARE(answers.asked, question.isEmpty() ? QStringList() : QStringList{question});
    // init() cleared the settings, so the key exists only if this close stored the state; a
    // refused close must store nothing.
    QCOMPARE(QSettings().contains("MainWindow/maximised"), closed);
    // Nothing in this test calls show(), so the window is expected to be visible from its
    // construction and to stay so after a refused close.
    QCOMPARE(window.isVisible(), !closed);
    // The flag must be set before waiting, or HeldRun would never return and waitForDone() would
    // not end.
    release = true;
    window.threadPool().waitForDone();
}

void TestMainWindow::discoveryLeavesTheWindowFree()
{
    Answers answers;
    MainWindow::Hooks hooks = scripted(answers);
    // Atomic because the search runs away from the main thread while the test reads the count.
    std::atomic<int> searches{0};
    hooks.discover = [&searches] {
        ++searches;
        QThread::msleep(300); // a slow network
        DeviceAddressMap found;
        found.insert("127.0.0.5", "M5");
        return found;
    };
    MainWindow window(hooks);
    // No refresh has been asked for yet, so this search was started by constructing the window.
    QVERIFY(window.discovering());
    QElapsedTimer timer;
    timer.start();
    window.discoverDevices(); // a second refresh while one runs starts nothing
    // The limit lies well below the 300 ms of the search, so a call that ran or awaited a search
    // on this thread would exceed it.
    QVERIFY(timer.elapsed() < 100);
    QTRY_VERIFY(!window.discovering());
    QCOMPARE(searches.load(), 1);
    QCOMPARE(window.deviceAddresses().addresses(), QStringList{"127.0.0.5"});
    // Checked on a tab that is not in front, as the found address has to reach it too.
    QCOMPARE(window.getMainView()->stabilised_view->system->address_box->currentText(), QString("127.0.0.5"));
    QVERIFY(!window.getMainView()->jv_view->message->toPlainText().contains("No instrument found"));
}

void TestMainWindow::nothingFoundSaysWhatToDo()
{
    Answers answers;
    MainWindow window(scripted(answers));
    // The scripted search returns an empty map, but its result still arrives later through the
    // event loop.
    QTRY_VERIFY(!window.discovering());
    for (MessageText *box : {window.getMainView()->jv_view->message, window.getMainView()->lifetime_view->message,
                             window.getMainView()->stabilised_view->message})
        QVERIFY(box->toPlainText().endsWith("No instrument found: connect one and press refresh, or type its address"));
    // Without an address there is nothing to start a measurement on.
    QVERIFY(!window.getMainView()->jv_view->controls->start_button->isEnabled());
}

void TestMainWindow::escapedErrorIsLoggedAndShown()
{
    // The number of entries is counted below, so a log left by another test has to go first.
    QFile::remove(CrashReporter::logPath());
    Faulty faulty;
    // Two failures show that the application carries on after the first and reports the second as
    // well.
    for (int i = 0; i < 2; ++i) {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&faulty, &event);
    }
    QCOMPARE(shownReports.size(), size_t(2));
    const ShownReport &report = shownReports.front();
    QCOMPARE(report.software, QString("Kavrin Photrel"));
    QCOMPARE(report.logPath, QDir(QDir::tempPath()).filePath("Kavrin Photrel.log"));
    // \A and \z tie the pattern to the whole first line, including its final line feed, so extra
    // text around the time and version fails.
    QVERIFY(QRegularExpression(R"(\A\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\] - v1\.7\.0\.0\n\z)")
                .match(report.lines.first())
                .hasMatch());
    QCOMPARE(report.lines.last(), QString("std::runtime_error: boom in an event handler\n"));
    QVERIFY(report.lines.size() > 2); // the trace
    const QByteArray log = fileBytes(report.logPath);
    QCOMPARE(log.count("boom in an event handler"), 2); // reports accumulate
    // The masked bits must be zero: neither the group nor other users may read the log.
    QCOMPARE(QFile(report.logPath).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestMainWindow::crashLogIsNotFollowedThroughALink()
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("victim");
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    QFile::remove(CrashReporter::logPath());
    // On Unix QFile::link() makes a symbolic link, so opening the log path in the ordinary way
    // would write into the victim file.
    QVERIFY(QFile::link(target, CrashReporter::logPath()));
    Faulty faulty;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&faulty, &event);
    QCOMPARE(fileBytes(target), QByteArray("keep"));
    // The report is still shown even though the linked file was left alone.
    QCOMPARE(shownReports.size(), size_t(1));
    // Removes the link itself, not its target, so the next test finds the path free.
    QFile::remove(CrashReporter::logPath());
}

void TestMainWindow::crashLogRefusesWhatIsNotTheUsersFile_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("another user's file") << "foreign";
    QTest::newRow("a second name of another file") << "hard link";
}

void TestMainWindow::crashLogRefusesWhatIsNotTheUsersFile()
{
    QFETCH(QString, planted);
    const QByteArray path = QFile::encodeName(CrashReporter::logPath());
    // The path must be free, since mkfifo() and link() fail on a name that exists.
    QFile::remove(CrashReporter::logPath());
    QTemporaryDir elsewhere;
    if (planted == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (planted == "foreign") {
        // chown() to another user is a root privilege, so the row is skipped for ordinary users.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QFile foreign(CrashReporter::logPath());
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.close();
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    } else {
        const QString target = elsewhere.filePath("victim");
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.close();
        // link() works only within one file system. Both paths lie under the temporary folder that
        // main() sets, so they share one.
        QCOMPARE(::link(QFile::encodeName(target).constData(), path.constData()), 0);
    }
    Faulty faulty;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&faulty, &event); // returns: no wait for a reader of the FIFO
    QCOMPARE(shownReports.size(), size_t(1));
    QCOMPARE(shownReports.front().logPath, QString()); // the dialog says it could not be logged
    QFileInfo after(CrashReporter::logPath());
    // Each planted file starts with size 0, so any byte written through the path would show here.
    // For the hard link this covers the victim too, as both names are the same file.
    QCOMPARE(after.size(), qint64(0));
    QFile::remove(CrashReporter::logPath());
}

int main(int argc, char *argv[])
{
    // The settings store and the temporary directory of this test only.
    QTemporaryDir home;
    // Set before any QSettings is made, because init() clears the store and would otherwise wipe
    // the settings of whoever runs the test. TMPDIR likewise moves the crash log, which the tests
    // delete and replace.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    qputenv("LOCALAPPDATA", home.filePath("appdata").toUtf8());
    // QTEST_MAIN would create a plain QApplication; the tests of escaped errors need this class
    // and its reporter.
    PhotrelApplication app(argc, argv, CrashReporter(recordReport));
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
