// Cost of a long stabilised series: 10,000 and then 1,000,000 readings of one pixel pushed through
// engine, worker, presenter, view and plot, with the simulated instrument in-process behind the
// engine's device factory (no I/O, no pause between commands) and reading noise as a real
// instrument's (1e-4 of full scale), which autoscaling spreads over the whole plot. Each series is
// run twice in the same process: without the run journal (its folder cannot be made, as on a
// read-only disk) and with it, as every run has it. Prints the cost per reading of each, their
// ratio (target at most 2), the journal's overhead, the longest stall of the user-interface thread
// (target 50 ms) and the peak memory per reading (target 100 bytes).
// Then saves a result of two pixels of 1,000,000 noisy readings each: the longest stall of the
// user-interface thread during the save (target 50 ms) and the memory the save adds at its peak,
// per reading (target 100 bytes).
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "app/TabWiring.h"
#include "core/SettingsTable.h"
#include "presenters/StabilisedPresenter.h"
#include "views/QtOperatorDialogs.h"
#include "views/StabilisedView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

// A stabilised view that confirms pixel changes itself and asks for a stop after a given count.
class CountingView : public StabilisedView
{
public:
    std::size_t target = 0;
    std::size_t seen = 0;
    QElapsedTimer clock;
    qint64 firstNs = 0;
    qint64 lastNs = 0;
    std::function<void()> stop;

    void showSwitchDialog(int) override { emit pixel_switch_dialog->finished(0); }
    void plotData(const StabilisedRecord &record) override
    {
        if (seen == 0)
            firstNs = clock.nsecsElapsed();
        lastNs = clock.nsecsElapsed();
        const bool reached = seen < target && record.time.size() >= target; // records come coalesced
        seen = record.time.size();
        StabilisedView::plotData(record);
        if (reached)
            stop();
    }
};

// VmRSS or VmHWM of this process, kB.
long statusKilobytes(const char *field)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Starts a new high-water mark of resident memory from the present size.
void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest time the event loop went without running a 1 ms timer, from construction on.
class StallProbe
{
public:
    StallProbe()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.start();
        });
        m_ticker.start(1);
        m_sinceTick.start();
    }
    qint64 longestNs() const { return m_longestNs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

// Two pixels of readings as a real instrument gives them: every digit of each number in use.
StabilisedResult noisyResult(std::size_t readings)
{
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 1e-4);
    StabilisedResult result;
    for (int pixel = 1; pixel <= 2; ++pixel) {
        GrowingSeries<double> time, voltage, density;
        for (std::size_t i = 0; i < readings; ++i) {
            time.append(i * 0.0123456789);
            voltage.append(0.6 + noise(random));
            density.append(-0.0183 + noise(random));
        }
        result.pixels.append(
            {pixel, StabilisedRecord{time.snapshot(), voltage.snapshot(), density.snapshot(), std::nullopt}});
    }
    return result;
}

// Saves the held result by hand and reports the longest event-loop stall and the added peak memory.
void benchmarkSave(StabilisedPresenter &presenter, StabilisedView &view, const QString &directory)
{
    const std::size_t readings = 1000000;
    presenter.getResult(QVariant::fromValue(noisyResult(readings)));
    view.save->setDirectory(directory);
    QCoreApplication::processEvents();

    const long before = statusKilobytes("VmRSS:");
    resetPeak();
    StallProbe stalls;
    QElapsedTimer total;
    total.start();
    presenter.saveData();
    while (presenter.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 longestNs = stalls.longestNs();
    const double seconds = total.nsecsElapsed() * 1e-9;
    const long added = statusKilobytes("VmHWM:") - before;
    const QFileInfo file(QDir(directory).filePath("Device 1 Stabilised Current Data.csv"));
    std::printf("saving 2 pixels of %zu readings (%.1f MB file) took %.2f s\n", readings, file.size() / 1e6, seconds);
    std::printf("longest user-interface stall during the save: %.1f ms (target at most 50)\n", longestNs * 1e-6);
    std::printf("memory added at the save's peak: %ld kB, %.2f bytes per reading (target at most 100)\n", added,
                added * 1024.0 / double(2 * readings));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LOCALAPPDATA", home.filePath("appdata").toUtf8());
    QApplication app(argc, argv);

    sim::InstrumentOptions options;
    options.board = false;
    options.commandLogLimit = 0; // the simulator's own log is not what is measured
    options.noise = 1e-4;
    sim::InstrumentModel instrument(options);
    StabilisedModel model(sim::inProcessDevices(instrument, 0.0));
    CountingView view;
    view.resize(1440, 960);
    view.show();
    QCoreApplication::processEvents(); // the window's first painting is not a run's
    QThreadPool pool;
    QtOperatorDialogs dialogs(
        &view, [](QWidget *, const QString &, const QString &) { return true; }); // Yes to every question
    StabilisedPresenter presenter(view, model, pool, dialogs);
    TabWiring::wire(view, presenter);
    view.stop = [&presenter] { presenter.stopMeasurement(); };
    DeviceAddressMap addresses;
    addresses.insert("COM3", "M1");
    presenter.setDeviceAddresses(addresses);
    view.device->switching_box->setCurrentIndex(1);
    view.stabilised_settings->duration->setValue(1000);
    view.stabilised_settings->interval->setValue(0);
    view.save->auto_save->setValue(0);

    struct Series
    {
        std::size_t readings = 0;
        double perReading = 0;   // us
        double longestStall = 0; // ms
        double bytesPerReading = 0;
    };
    QFile blocker(RunJournal::folder()); // a file where the journal folder would be
    QDir().mkpath(QFileInfo(blocker).path());
    const auto measure = [&](std::size_t count, bool journal) {
        if (journal)
            blocker.remove();
        else
            blocker.open(QIODevice::WriteOnly);
        blocker.close();
        presenter.discardResult(); // the last series' memory is not this one's
        malloc_trim(0);
        const long before = statusKilobytes("VmRSS:");
        resetPeak();
        view.target = count;
        view.seen = 0;
        view.clock.start();
        bool finished = false;
        const auto connection =
            QObject::connect(&presenter, &StabilisedPresenter::finish_signal, [&] { finished = true; });
        StallProbe stalls;
        presenter.startMeasurement();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
        Series series;
        series.readings = presenter.result().pixels.first().second.time.size();
        series.perReading = (view.lastNs - view.firstNs) * 1e-3 / double(view.seen - 1);
        series.longestStall = stalls.longestNs() * 1e-6;
        series.bytesPerReading = (statusKilobytes("VmHWM:") - before) * 1024.0 / double(series.readings);
        std::printf(
            "%8zu readings, journal %-3s (%zu plotted): %.2f us per reading, longest user-interface stall %.1f ms\n",
            series.readings, journal ? "on" : "off", view.seen, series.perReading, series.longestStall);
        return series;
    };
    // A short series lasts a tenth of a second, so one start-up hiccup moves it: the median of five.
    const auto medianOf = [](std::vector<Series> runs) {
        std::sort(runs.begin(), runs.end(),
                  [](const Series &a, const Series &b) { return a.perReading < b.perReading; });
        return runs[runs.size() / 2];
    };
    std::vector<Series> shortOffRuns, shortOnRuns;
    for (int i = 0; i < 5; ++i) {
        shortOffRuns.push_back(measure(10000, false));
        shortOnRuns.push_back(measure(10000, true));
    }
    const Series shortOff = medianOf(shortOffRuns);
    const Series shortOn = medianOf(shortOnRuns);
    const Series longOff = measure(1000000, false);
    const Series longOn = measure(1000000, true);
    std::printf("cost per reading, 1,000,000 against 10,000 (median of five): ratio %.2f without the journal, %.2f "
                "with it (target at "
                "most 2); stall target at most 50 ms\n",
                longOff.perReading / shortOff.perReading, longOn.perReading / shortOn.perReading);
    std::printf(
        "the journal's cost per reading: %+.2f us (ratio %.3f) over 10,000, %+.2f us (ratio %.3f) over 1,000,000\n",
        shortOn.perReading - shortOff.perReading, shortOn.perReading / shortOff.perReading,
        longOn.perReading - longOff.perReading, longOn.perReading / longOff.perReading);
    std::printf("peak memory per reading over the long series: %.1f bytes without the journal, %.1f with it (target at "
                "most 100)\n",
                longOff.bytesPerReading, longOn.bytesPerReading);
    presenter.discardResult();

    QTemporaryDir saveDirectory;
    benchmarkSave(presenter, view, saveDirectory.path());
    return 0;
}
