// Responsiveness of the Characterisation tab during a 4-pixel J-V run against the simulated
// instrument (pseudo-terminal): the longest stall of the user-interface event loop, seen as the
// largest lateness of a 5 ms probe timer, and the time from a reading's arrival on the
// user-interface thread to the start of the plot paint that shows it.
#include "Simulator.h"

#include "app/TabWiring.h"
#include "presenters/JVPresenter.h"
#include "views/JVView.h"
#include "views/QtOperatorDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qwt_plot_canvas.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A J-V view that notes when each reading arrives and when the plot next starts painting.
class TimedJVView : public JVView
{
public:
    QElapsedTimer clock;
    std::vector<qint64> waiting;   // arrivals not yet painted, ns
    std::vector<double> latencies; // ms

    TimedJVView()
    {
        clock.start();
        jv_plot->graph->canvas()->installEventFilter(this);
    }

    void plotData(const SweepData &sweep) override
    {
        waiting.push_back(clock.nsecsElapsed());
        JVView::plotData(sweep);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 now = clock.nsecsElapsed();
            for (qint64 arrival : waiting)
                latencies.push_back((now - arrival) * 1e-6);
            waiting.clear();
        }
        return JVView::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LOCALAPPDATA", home.filePath("appdata").toUtf8());
    QApplication app(argc, argv);

    sim::SimulatorOptions options;
    options.tcp = false;
    sim::Simulator simulator(options);

    TimedJVView view;
    view.resize(1440, 960);
    view.show();
    JVModel model;
    QThreadPool pool;
    QtOperatorDialogs dialogs(
        &view, [](QWidget *, const QString &, const QString &) { return true; }); // Yes to every question
    JVPresenter presenter(view, model, pool, dialogs);
    TabWiring::wire(view, presenter);
    DeviceAddressMap addresses;
    addresses.insert(simulator.serialPath(), "M1");
    presenter.setDeviceAddresses(addresses);
    view.save->auto_save->setValue(0);
    // The run starts once the window is on screen: its first layout and paint are not the run's.
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QCoreApplication::processEvents();

    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    double worstStallMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        if (lastProbe > 0)
            worstStallMs = std::max(worstStallMs, (now - lastProbe) * 1e-6 - 5.0);
        lastProbe = now;
    });
    bool finished = false;
    QObject::connect(&presenter, &JVPresenter::finish_signal, [&] { finished = true; });
    probeClock.start();
    probe.start(5);
    presenter.startMeasurement();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::vector<double> latencies = view.latencies;
    std::sort(latencies.begin(), latencies.end());
    std::printf("readings plotted: %zu\n", latencies.size());
    std::printf("longest event-loop stall during the run: %.2f ms (target at most 50 ms)\n", worstStallMs);
    if (!latencies.empty())
        std::printf("reading to plot paint: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms (target 16 ms)\n",
                    latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back());
    return 0;
}
