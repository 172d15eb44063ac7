/*
 * Builds the main window and governs its life: three measurement tabs whose presenters share one
 * thread pool, a results tab, the catalogue writer, the device search and the recovery of run
 * journals. The presenters' signals meet here, so that a start disables the measurement tabs'
 * presenters, a finish enables them and a refresh searches for devices again. Closing goes through
 * closeEvent, which puts it off while a measurement runs; measurementFinished closes the window
 * once the worker is done. The flags m_closing and m_signalled carry the state of that shutdown
 * between the methods.
 */
#include "app/MainWindow.h"

#include "version.h"

#include "app/TabWiring.h"
#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "instrument/FindDevices.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Shared by readWindowConfig and writeWindowConfig, which must agree on group and keys for the
// window to come back as it was left.
const QString kWindowGroup = QStringLiteral("MainWindow");

} // namespace

namespace {

const QString kClosingNotice = QStringLiteral("Closing: the measurement stops and the window closes once it has ended");
const QString kSignalNotice =
    QStringLiteral("The system asked Photrel to end: the measurement stops and the window closes "
                   "once it has ended");

} // namespace

MainWindow::Hooks MainWindow::defaultHooks()
{
    return {[] { return FindDevices::findDevices(); }, QtOperatorDialogs::questionBox, InstrumentLink::realDevices(),
            RunRecovery::askWithDialogs};
}

// Each presenter is given its view, model, pool and dialogs, so those have to exist first, and
// makeRegistry needs all three presenters. Members are initialised in the order the class declares
// them, whatever the order written here.
MainWindow::MainWindow(Hooks hooks, QWidget *parent)
    : QMainWindow(parent), m_hooks(std::move(hooks)), main_view(new MainView),
      jv_model(m_hooks.devices, *m_hooks.clock), jv_dialogs(main_view->jv_view, m_hooks.ask),
      jv_presenter(std::make_unique<JVPresenter>(*main_view->jv_view, jv_model, thread_pool, jv_dialogs)),
      life_model(m_hooks.devices, *m_hooks.clock), life_dialogs(main_view->lifetime_view, m_hooks.ask),
      life_presenter(std::make_unique<LifePresenter>(*main_view->lifetime_view, life_model, thread_pool, life_dialogs)),
      stabilised_model(m_hooks.devices, *m_hooks.clock), stabilised_dialogs(main_view->stabilised_view, m_hooks.ask),
      stabilised_presenter(std::make_unique<StabilisedPresenter>(*main_view->stabilised_view, stabilised_model,
                                                                 thread_pool, stabilised_dialogs)),
      m_tabs(makeRegistry()), m_recovery(*main_view, m_tabs, m_hooks.recover)
{
    TabWiring::wire(*main_view->jv_view, *jv_presenter);
    TabWiring::wire(*main_view->lifetime_view, *life_presenter);
    TabWiring::wire(*main_view->stabilised_view, *stabilised_presenter);
    // The registry's order becomes the tab order, with Results last. startCatalogue depends on
    // this when it uses the view's current index as an index into the registry.
    for (const TabRegistry::Tab &tab : m_tabs.tabs())
        main_view->addTabView(tab.view, tab.title);
    main_view->addTabView(main_view->results_view, QStringLiteral("Results"));
    connectSignals();
    startCatalogue();
    // Connected before initUI, which restores the tab last in use: if that is Results, the change
    // of tab starts its search.
    searchResultsOnFirstShow();
    initUI();
    // Set before the search starts, since the handler of its outcome looks at this flag to begin
    // the recovery.
    m_recoveryWaits = true;
    discoverDevices();
    for (TabPresenter *presenter : presenters())
        presenter->loadSettings(Settings::kDefaultProfile);
    // Journals are offered once the window is up and the first search is over (see
    // discoverDevices): a recovered run is stamped with the instrument and board as found now.
}

MainWindow::~MainWindow()
{
    // A QThread must not be destroyed while it runs, and this one is a child of the window. The
    // measurements are then told to stop and the pool is waited for, so no worker is left when the
    // members are destroyed.
    if (m_discovery)
        m_discovery->wait(); // bounded: every probe and check of a search is
    for (TabPresenter *presenter : presenters())
        presenter->closeMeasurement(kClosingNotice);
    thread_pool.waitForDone();
}

QStringList MainWindow::tabKeys() { return {JVPresenter::key, LifePresenter::key, StabilisedPresenter::key}; }

// When the setting parses, the results presenter and the writer are both made for that location.
// Otherwise m_results stays null and the Results tab never searches, but a writer still exists to
// keep the runs' entries, and each tab prints the reason.
void MainWindow::startCatalogue()
{
    QString why;
    const QString setting = CatalogueLocation::stationSetting();
    const auto location = CatalogueLocation::parse(setting, &why);
    const QString waitingRoot = QDir(AppPaths::dataRoot()).filePath(QStringLiteral("Catalogue"));
    if (location) {
        m_results = std::make_unique<ResultsPresenter>(*main_view->results_view, *location);
        TabWiring::wire(*main_view->results_view, *m_results);
        m_catalogue = std::make_unique<CatalogueWriter>(*location, waitingRoot);
    } else {
        // The runs' entries wait on disk until the setting is mended.
        m_catalogue = std::make_unique<CatalogueWriter>(setting, why, waitingRoot);
        for (TabPresenter *presenter : presenters())
            presenter->printError(QStringLiteral("Results catalogue: %1; runs wait in %2 to be catalogued")
                                      .arg(why, m_catalogue->waitingFolder()));
        main_view->results_view->printError(QStringLiteral("Results catalogue: %1").arg(why));
    }
    // A text of no tab's run goes to the measurement tab in sight, else the first.
    const auto ownerOf = [this](const QString &tab) {
        const TabRegistry::Tab *owner = m_tabs.find(tab);
        // Index 3, the Results tab, lies past the three measurement tabs and falls back to 0, as
        // does -1 when no tab is current.
        const int shown = main_view->currentIndex();
        return owner ? owner : &m_tabs.tabs().at(shown >= 0 && shown < m_tabs.tabs().size() ? shown : 0);
    };
    connect(m_catalogue.get(), &CatalogueWriter::message, this,
            [ownerOf](const QString &tab, const QString &text) { ownerOf(tab)->presenter->printMessage(text); });
    connect(m_catalogue.get(), &CatalogueWriter::warning, this,
            [ownerOf](const QString &tab, const QString &text) { ownerOf(tab)->presenter->printWarning(text); });
    for (TabPresenter *presenter : presenters())
        presenter->setCatalogue(m_catalogue.get());
}

void MainWindow::searchResultsOnFirstShow()
{
    connect(main_view, &QTabWidget::currentChanged, this, [this] {
        // Only the first visit searches. Without a valid location m_results is null and nothing
        // happens.
        if (main_view->currentWidget() != main_view->results_view || !m_results || m_resultsSearched)
            return;
        m_resultsSearched = true;
        m_results->search();
    });
}

TabRegistry MainWindow::makeRegistry() const
{
    // The last entry is the part that can discard a journaled result. It is null for the lifetime
    // tab, so closeEvent skips that tab and a run without a window does not need a saved_signal
    // from it.
    TabRegistry tabs;
    tabs.add({JVPresenter::key, JVPresenter::tab, jv_presenter.get(), main_view->jv_view, jv_presenter.get()});
    tabs.add({LifePresenter::key, LifePresenter::tab, life_presenter.get(), main_view->lifetime_view, nullptr});
    tabs.add({StabilisedPresenter::key, StabilisedPresenter::tab, stabilised_presenter.get(),
              main_view->stabilised_view, stabilised_presenter.get()});
    return tabs;
}

QList<TabPresenter *> MainWindow::presenters() const
{
    QList<TabPresenter *> all;
    for (const TabRegistry::Tab &tab : m_tabs.tabs())
        all << tab.presenter;
    return all;
}

void MainWindow::connectSignals()
{
    for (const TabRegistry::Tab &tab : m_tabs.tabs()) {
        connect(tab.presenter, &TabPresenter::start_signal, this, &MainWindow::measurementStarted);
        connect(tab.presenter, &TabPresenter::finish_signal, this, &MainWindow::measurementFinished);
        connect(tab.presenter, &TabPresenter::refresh_signal, this, &MainWindow::discoverDevices);
        // Copied for the lambdas, which outlive the loop's reference to the tab.
        QWidget *view = tab.view;
        connect(tab.presenter, &TabPresenter::unsaved_signal, main_view,
                [this, view] { main_view->markUnsaved(view, true); });
        connect(tab.presenter, &TabPresenter::saved_signal, main_view,
                [this, view] { main_view->markUnsaved(view, false); });
    }
}

void MainWindow::initUI()
{
    m_title = QStringLiteral("Kavrin Photrel (Legacy) ") + QLatin1String(kVersion);
    setWindowTitle(m_title);
    setWindowIcon(QIcon(QStringLiteral(":/kavrin-icon")));
    setCentralWidget(main_view);
    readWindowConfig();
}

QPoint MainWindow::centreWindow() const
{
    const QSize hint = sizeHint();
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // An area of 1920 by 1040 and a hint of 800 by 600 give the top left corner (560, 220).
    return QPoint(int(desktop.width() / 2.0 - hint.width() / 2.0), int(desktop.height() / 2.0 - hint.height() / 2.0));
}

void MainWindow::readWindowConfig()
{
    QSettings settings;
    settings.beginGroup(kWindowGroup);
    main_view->setCurrentIndex(settings.value(QStringLiteral("active_tab"), 0).toInt());
    // Compared as text, since a stored setting may come back as a string. With nothing stored the
    // window starts maximised.
    if (settings.value(QStringLiteral("maximised"), QStringLiteral("true")).toString() == QLatin1String("true")) {
        // The whole screen also where no window manager maximises it.
        setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        showMaximized();
    } else {
        move(settings.value(QStringLiteral("pos"), centreWindow()).toPoint());
        // A window kept from a larger screen is brought within this one.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect geometry = settings.value(QStringLiteral("geometry")).toRect();
        // The size is cut first, so that the limits for the position cannot cross. On a screen
        // from 0 to 1919, a window 1200 wide and stored at 1500 moves to 1919 - 1200 + 1 = 720;
        // the 1 is needed because QRect's right is left + width - 1.
        geometry.setSize(geometry.size().boundedTo(screen.size()));
        geometry.moveTopLeft(
            QPoint(std::max(screen.left(), std::min(geometry.left(), screen.right() - geometry.width() + 1)),
                   std::max(screen.top(), std::min(geometry.top(), screen.bottom() - geometry.height() + 1))));
        setGeometry(geometry);
        show();
    }
    settings.endGroup();
}

// Called where closeEvent accepts, not when a close is refused. The position and geometry are read
// back only if the window was not maximised.
void MainWindow::writeWindowConfig()
{
    QSettings settings;
    settings.beginGroup(kWindowGroup);
    settings.setValue(QStringLiteral("maximised"), isMaximized());
    settings.setValue(QStringLiteral("pos"), pos());
    settings.setValue(QStringLiteral("geometry"), geometry());
    settings.setValue(QStringLiteral("active_tab"), main_view->currentIndex());
    settings.endGroup();
}

void MainWindow::measurementStarted()
{
    for (TabPresenter *presenter : presenters())
        presenter->setEnabled(false);
}

void MainWindow::measurementFinished()
{
    for (TabPresenter *presenter : presenters())
        presenter->setEnabled(true);
    // A thread still active would make running() true and closeEvent would ignore the close, so
    // the pool is emptied first. The close is posted, not called, to let the other handlers of the
    // finish signal return before it.
    if (m_closing) {
        // The worker has sent its last signal and is leaving its thread.
        thread_pool.waitForDone();
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Both are asked because they can differ for a moment: a worker that has sent its last signal may
// still be leaving its thread.
bool MainWindow::running() const
{
    const auto all = presenters();
    return thread_pool.activeThreadCount() > 0 ||
           std::any_of(all.begin(), all.end(), [](const TabPresenter *presenter) { return presenter->busy(); });
}

// A request made during a search is dropped. The thread works on a copy of the hook and on a
// shared map, not on the window, and the map is read only once the thread has finished, so it
// needs no lock.
void MainWindow::discoverDevices()
{
    if (m_discovery)
        return;
    auto found = std::make_shared<DeviceAddressMap>();
    m_discovery = QThread::create([discover = m_hooks.discover, found] {
        if (discover)
            *found = discover();
    });
    m_discovery->setParent(this);
    connect(m_discovery, &QThread::finished, this, [this, found] {
        m_discovery->deleteLater();
        m_discovery = nullptr;
        m_addresses = *found;
        for (TabPresenter *presenter : presenters())
            presenter->setDeviceAddresses(m_addresses);
        // Cleared on first use: only the first search leads to the recovery, later ones just
        // update the addresses.
        if (std::exchange(m_recoveryWaits, false))
            m_recovery.start(RunJournal::folder());
    });
    m_discovery->start();
}

void MainWindow::closeOnSignal()
{
    if (m_signalled)
        return;
    m_signalled = true;
    m_recoveryWaits = false; // nothing is offered now; the journals wait for the next start
    m_recovery.stop();
    // _Exit runs no destructors or exit handlers, so a stuck worker cannot hold it up. The window
    // is the timer's context, so nothing fires if it is destroyed in time.
    QTimer::singleShot(kSignalCloseBoundMs, this, [] {
        rootLog().error(QStringLiteral("The run did not wind down in time; what it measured is in its run journal"));
        std::_Exit(1);
    });
    if (!running()) {
        close();
        return;
    }
    // Has measurementFinished close the window when the run ends.
    m_closing = true;
    for (TabPresenter *presenter : presenters())
        presenter->closeMeasurement(kSignalNotice);
}

// While something runs the event is refused, and a yes from the operator only starts the stopping.
// measurementFinished closes again later, and that second pass reaches the question about unsaved
// data. After a signal no question is asked.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_signalled && !running()) {
        // Nothing is asked and nothing let go: an unsaved result's journal waits for the next start.
        writeWindowConfig();
        event->accept();
        return;
    }
    if (running()) {
        event->ignore();
        if (m_closing || m_signalled)
            return; // already winding down
        if (!m_hooks.ask(this, QStringLiteral("Close?"), QStringLiteral("Measurement is still running, close anyway?")))
            return;
        // Stop at once but keep the window alive: the run's result still has to arrive and, with
        // saving on, reach its files. measurementFinished closes the window then.
        m_closing = true;
        for (TabPresenter *presenter : presenters())
            presenter->closeMeasurement(kClosingNotice);
        return;
    }
    // Cleared so that, if the operator keeps the window because of unsaved data, the end of a
    // later run does not close it.
    m_closing = false;
    if (m_tabs.anyUnsaved() &&
        !m_hooks.ask(this, QStringLiteral("Unsaved Data"), QStringLiteral("There is unsaved data, close anyway?"))) {
        event->ignore();
        return;
    }
    // The operator has let the unsaved results go: their journals go with them.
    for (const TabRegistry::Tab &tab : m_tabs.tabs()) {
        if (tab.journaled)
            tab.journaled->discardResult();
    }
    writeWindowConfig();
    event->accept();
}
