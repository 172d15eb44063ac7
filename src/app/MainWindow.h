#pragma once

#include "app/RunRecovery.h"
#include "app/TabRegistry.h"
#include "core/DeviceAddressMap.h"
#include "engines/JVModel.h"
#include "engines/LifetimeModel.h"
#include "engines/StabilisedModel.h"
#include "presenters/JVPresenter.h"
#include "presenters/LifePresenter.h"
#include "presenters/ResultsPresenter.h"
#include "presenters/StabilisedPresenter.h"
#include "views/MainView.h"
#include "views/QtOperatorDialogs.h"

#include <QMainWindow>
#include <QThread>
#include <QThreadPool>

#include <functional>

// The program's one window: the tab host, the thread pool every measurement runs on, the three
// measurement tabs' engines and presenters, and the Results tab's presenter; window state kept between starts; no
// silent close while a measurement runs or data are unsaved, and a close during a run waits, responsive, for the run to
// wind down and its files to be written. Runs that ended without their files are offered for
// recovery as soon as the window is up. User-interface thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Within a desktop's and a service manager's patience (systemd waits 90 s, a logout less).
    static constexpr int kSignalCloseBoundMs = 20000;

    // What the window asks of the world, replaceable in tests.
    struct Hooks
    {
        // Instrument discovery; blocks, and runs on a thread of its own.
        std::function<DeviceAddressMap()> discover;
        // A Yes/No question over a widget, default No; true for Yes. The tabs ask theirs through it too.
        QtOperatorDialogs::YesNo ask;
        // How the engines reach instruments.
        InstrumentLink::DeviceFactory devices;
        // What to do with a run that ended without its files, found at start-up.
        RunRecovery::Ask recover;
        // The engines' time and waits; must outlive the window.
        Clock *clock = &Clock::steady();
    };
    static Hooks defaultHooks();

    explicit MainWindow(Hooks hooks = defaultHooks(), QWidget *parent = nullptr);
    ~MainWindow() override;

    MainView *getMainView() const { return main_view; }
    JVPresenter *jvPresenter() const { return jv_presenter.get(); }
    JVModel &jvModel() { return jv_model; }
    StabilisedPresenter *stabilisedPresenter() const { return stabilised_presenter.get(); }
    LifePresenter *lifePresenter() const { return life_presenter.get(); }
    // Nothing when the station's setting names no catalogue.
    ResultsPresenter *resultsPresenter() const { return m_results.get(); }
    const TabRegistry &tabs() const { return m_tabs; }
    // The tabs' keys in the order they show, before any window exists (the command line's modes).
    static QStringList tabKeys();
    QThreadPool &threadPool() { return thread_pool; }
    const QString &title() const { return m_title; }
    const DeviceAddressMap &deviceAddresses() const { return m_addresses; }
    // A search for instruments is under way (on a thread of its own: the window stays usable).
    bool discovering() const { return m_discovery != nullptr; }
    // The writer of the station's results catalogue; nullptr when its setting names none.
    CatalogueWriter *catalogue() const { return m_catalogue.get(); }

    QPoint centreWindow() const;

public slots:
    void measurementStarted();
    void measurementFinished();
    // Starts a search for instruments unless one is under way; every tab gets its addresses when
    // it ends.
    void discoverDevices();
    // Told to quit by the system (a logout, a shutdown, kill): closes as a close during a run does,
    // without asking: the run stops, the output goes off, its files are written when saving is on;
    // results not written keep their journals for the next start. Should the run not have wound
    // down within kSignalCloseBoundMs, the program ends there (what was measured is in its journal).
    void closeOnSignal();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TabRegistry makeRegistry() const;
    QList<TabPresenter *> presenters() const;
    // A run, or a save after one, is under way.
    bool running() const;
    void connectSignals();
    // The results catalogue the station's setting names (PHOTREL_RESULTS_DATABASE first), which the
    // measurement tabs write to and the Results tab reads; the tabs say why when it names none.
    void startCatalogue();
    // The Results tab's first search waits until the tab is first shown.
    void searchResultsOnFirstShow();
    void initUI();
    void writeWindowConfig();
    void readWindowConfig();

    Hooks m_hooks;
    std::unique_ptr<CatalogueWriter> m_catalogue; // outlives the tabs, which hand it their runs
    MainView *main_view;
    QThreadPool thread_pool;
    JVModel jv_model;
    QtOperatorDialogs jv_dialogs;
    std::unique_ptr<JVPresenter> jv_presenter;
    LifetimeModel life_model;
    QtOperatorDialogs life_dialogs;
    std::unique_ptr<LifePresenter> life_presenter;
    StabilisedModel stabilised_model;
    QtOperatorDialogs stabilised_dialogs;
    std::unique_ptr<StabilisedPresenter> stabilised_presenter;
    std::unique_ptr<ResultsPresenter> m_results;
    bool m_resultsSearched = false;
    TabRegistry m_tabs;
    QString m_title;
    DeviceAddressMap m_addresses;
    // The operator chose to close during a run: the window closes once the run has wound down.
    bool m_closing = false;
    // The system asked the program to end: close without a question, keeping unsaved results.
    bool m_signalled = false;
    QThread *m_discovery = nullptr;
    bool m_recoveryWaits = false; // journals are offered after the first search
    RunRecovery m_recovery;
};
