// Endurance of a lifetime run: many cycles (2,000 by default, or the first argument) of one pixel
// with interval 0 against the simulated instrument in-process, through engine, worker, presenter,
// files and plots. Prints the resident memory after every 100 cycles, the time per cycle of the
// first and the last 100 cycles, and the process CPU time over a 30 s wait between two cycles (the
// next cycle a minute away). Then the user-interface cost of a cycle on the lifetime plots, eight
// pixels of noisy figures fed straight to the view: the median time the view takes for cycles 41-60
// against 4,991-5,010 and 49,991-50,010 (target ratios at most 1.2), and the mean and slowest of
// all. With the argument "plots", only that.
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "app/TabWiring.h"
#include "presenters/LifePresenter.h"
#include "views/LifetimeView.h"
#include "views/QtOperatorDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <unistd.h>

namespace {

long residentKilobytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the event loop for a while without spinning.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int kPlottedCycles = 50010;

// The view's time for each of kPlottedCycles cycles of eight pixels whose figures carry noise.
std::vector<double> plotCostsMs(LifetimeView &view)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.01);
    QList<int> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    view.resetPlot(pixels);
    std::vector<double> costs;
    QElapsedTimer clock;
    for (int cycle = 0; cycle < kPlottedCycles; ++cycle) {
        CycleRecord record;
        for (int pixel : pixels) {
            LifetimeSweep sweep;
            sweep.time = cycle * 60.0 + pixel;
            sweep.metrics = MetricRecord{15 * (1 + noise(random)),
                                         70 * (1 + noise(random)),
                                         -0.02 * (1 + noise(random)),
                                         0.9 * (1 + noise(random)),
                                         0.015,
                                         0,
                                         0,
                                         2000,
                                         6};
            record.sweeps.append({SweepId{pixel, false}, sweep});
        }
        clock.start();
        view.plotData(record);
        QCoreApplication::processEvents(); // the repaints the cycle asked for
        costs.push_back(clock.nsecsElapsed() * 1e-6);
    }
    return costs;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median cost of the 20 cycles up to ten past the one given (counted from 1).
double costAround(const std::vector<double> &costs, int cycle)
{
    return medianOf({costs.begin() + cycle - 10, costs.begin() + cycle + 10});
}

void printPlotCosts(LifetimeView &view)
{
    const std::vector<double> costs = plotCostsMs(view);
    const double early = costAround(costs, 50);
    const double later = costAround(costs, 5000);
    const double last = costAround(costs, 50000);
    std::printf("user-interface cost of a cycle, 8 pixels, noisy figures: cycle 50 %.2f ms, cycle 5,000 %.2f ms, "
                "cycle 50,000 %.2f ms; ratios 5,000/50 %.2f, 50,000/50 %.2f (target at most 1.2)\n",
                early, later, last, later / early, last / early);
    // A rescale redraws the plots whole: rarer as the run grows, and the mean shows what they add.
    double total = 0;
    for (double cost : costs)
        total += cost;
    std::printf("over all %d cycles: mean %.2f ms, slowest %.1f ms\n", kPlottedCycles, total / costs.size(),
                *std::max_element(costs.begin(), costs.end()));
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LOCALAPPDATA", home.filePath("appdata").toUtf8());
    QApplication app(argc, argv);
    const QString argument = argc > 1 ? QString(argv[1]) : QString();
    const int targetCycles = argument.isEmpty() ? 2000 : argument.toInt();

    sim::InstrumentOptions options;
    options.board = false;
    options.commandLogLimit = 0;
    sim::InstrumentModel instrument(options);
    LifetimeModel model(sim::inProcessDevices(instrument, 0.0));
    LifetimeView view;
    view.resize(1440, 960);
    view.show();
    if (argument == QLatin1String("plots")) {
        printPlotCosts(view);
        return 0;
    }
    QThreadPool pool;
    QtOperatorDialogs dialogs(
        &view, [](QWidget *, const QString &, const QString &) { return true; }); // Yes to every question
    LifePresenter presenter(view, model, pool, dialogs);
    TabWiring::wire(view, presenter);
    DeviceAddressMap addresses;
    addresses.insert("COM3", "M1");
    presenter.setDeviceAddresses(addresses);
    view.device->switching_box->setCurrentIndex(1);
    view.life_jv->start_v->setValue(0.0);
    view.life_jv->end_v->setValue(1.0);
    view.life_jv->inc_v->setValue(0.05);
    view.life_settings->duration->setValue(10000);
    view.life_settings->interval->setValue(0);
    view.save->setDirectory(home.path());

    QwtPlotCurve *trace = view.life_plot->curve(0, 1);
    QElapsedTimer clock;
    std::vector<qint64> cycleEnds;
    bool finished = false;
    QObject::connect(&presenter, &LifePresenter::finish_signal, [&] { finished = true; });
    const long startKb = residentKilobytes();
    clock.start();
    presenter.startMeasurement();
    std::size_t seen = 0;
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (trace->dataSize() > seen) {
            seen = trace->dataSize();
            cycleEnds.push_back(clock.elapsed());
            if (seen % 100 == 0)
                std::printf("after %4zu cycles: resident %ld kB (%+ld kB since the start)\n", seen, residentKilobytes(),
                            residentKilobytes() - startKb);
            if (int(seen) >= targetCycles)
                presenter.stopMeasurement();
            std::fflush(stdout);
        }
    }
    if (cycleEnds.size() >= 200) {
        const double first = (cycleEnds[100] - cycleEnds[0]) / 100.0;
        const double last = (cycleEnds.back() - cycleEnds[cycleEnds.size() - 101]) / 100.0;
        std::printf("time per cycle: first 100 %.1f ms, last 100 %.1f ms, ratio %.3f (target at most 1.1)\n", first,
                    last, last / first);
    }

    // One cycle, then 30 s of the minute of waiting for the next.
    view.life_settings->duration->setValue(0.05);
    view.life_settings->interval->setValue(1.0);
    finished = false;
    const std::size_t before = trace->dataSize();
    presenter.startMeasurement();
    while (trace->dataSize() == before)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    idleFor(2000); // past the hold's own waits
    const double cpuBefore = processCpuSeconds();
    idleFor(30000);
    std::printf("process CPU time over a 30 s wait between cycles: %.1f ms\n", (processCpuSeconds() - cpuBefore) * 1e3);
    presenter.stopMeasurement();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    printPlotCosts(view);
    return 0;
}
