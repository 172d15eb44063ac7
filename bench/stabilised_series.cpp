// Cost of a long stabilised series: 10,000 and then 1,000,000 readings of one pixel pushed through
// engine, worker, presenter, view and plot, with the simulated instrument in-process behind the
// engine's device factory (no I/O, no pause between commands). Prints the cost per reading of both
// series, their ratio (target at most 2), and the peak memory per reading (target 100 bytes).
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "presenters/StabilisedPresenter.h"
#include "util/QtOperatorDialogs.h"
#include "util/SettingsTable.h"
#include "views/StabilisedView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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
        seen = record.time.size();
        StabilisedView::plotData(record);
        if (seen == target)
            stop();
    }
};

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
    sim::InstrumentModel instrument(options);
    StabilisedModel model(sim::inProcessDevices(instrument, 0.0));
    CountingView view;
    view.resize(1440, 960);
    view.show();
    QThreadPool pool;
    QtOperatorDialogs dialogs(&view);
    StabilisedPresenter presenter(view, model, pool, dialogs);
    view.bind(presenter);
    view.stop = [&presenter] { presenter.stopMeasurement(); };
    DeviceAddressMap addresses;
    addresses.insert("COM3", "M1");
    presenter.setDeviceAddresses(addresses);
    view.device->switching_box->setCurrentIndex(1);
    view.stabilised_settings->duration->setValue(1000);
    view.stabilised_settings->interval->setValue(0);
    view.save->auto_save->setValue(0);

    double perReading[2] = {0, 0};
    const std::size_t counts[2] = {10000, 1000000};
    long bytesPerReading = 0;
    for (int run = 0; run < 2; ++run) {
        const long before = peakKilobytes();
        view.target = counts[run];
        view.seen = 0;
        view.clock.start();
        bool finished = false;
        const auto connection = QObject::connect(&presenter, &StabilisedPresenter::finish_signal, [&] { finished = true; });
        presenter.startMeasurement();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(connection);
        const std::size_t readings = presenter.result().pixels.first().second.time.size();
        perReading[run] = (view.lastNs - view.firstNs) * 1e-3 / double(view.seen - 1);
        std::printf("%8zu readings (%zu plotted): %.2f us per reading\n", readings, view.seen, perReading[run]);
        if (run == 1)
            bytesPerReading = (peakKilobytes() - before) * 1024 / long(readings);
    }
    std::printf("cost per reading, 1,000,000 against 10,000: ratio %.2f (target at most 2)\n", perReading[1] / perReading[0]);
    std::printf("peak memory per reading over the long series: %ld bytes (target at most 100)\n", bytesPerReading);
    return 0;
}
