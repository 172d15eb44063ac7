// Wall time of a 101-step J-V sweep of one pixel against the simulated instrument, over TCP and
// over a pseudo-terminal, with a fixed range and with auto-ranging, divided by the floor that the
// protocol and the engine's fixed waits impose, and the TCP run's time divided by the pty run's (target
// at most 1.1). The floor is read off the instrument's command log: 1 ms of rest before every command
// (an engine wait before it counts towards the rest), and after each setting (range, oversampling,
// voltage, enable) the engine's wait or, over TCP, the 0.07 s silence window that ends a command
// without an answer, whichever is longer (the window counts towards the wait). Then the CPU time the process uses while
// the engine waits 5 s for the operator.
#include "Simulator.h"

#include "core/SettingsTable.h"
#include "engines/JVModel.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

// The engine's fixed wait after a command.
double waitAfter(const QString &command)
{
    if (command.contains(" set range ") || command.contains(" set osr ") || command.contains(" set voltage ") ||
        command.endsWith(" set enabled False"))
        return 0.05;
    if (command.endsWith(" set enabled 1"))
        return 1.0;
    return 0.0;
}

double floorSeconds(const QStringList &log, bool tcp)
{
    constexpr double kPause = 0.001;
    double seconds = 0;
    double restSoFar = 0; // the pause counts from the end of the previous exchange
    for (const QString &command : log) {
        const bool answered = !command.contains(QLatin1String(" set "));
        seconds += std::max(0.0, kPause - restSoFar);
        restSoFar = std::max(waitAfter(command), tcp && !answered ? 0.07 : 0.0);
        seconds += restSoFar;
    }
    return seconds;
}

SettingsRecord sweepSettings(const QString &address, int range)
{
    SettingsRecord s = SettingsTable::initialRecord(SettingsTable::Tab::JV, address, QDir::tempPath());
    s.set("JV", "start_v", 0.0);
    s.set("JV", "end_v", 1.005); // 0 V to 1 V in 101 steps
    s.set("JV", "inc_v", 0.01);
    s.set("SYSTEM", "i_range", range);
    s.set("DEVICE", "switching", 1);
    s.set("DEVICE", "pixel_list", QVariantList{1});
    return s;
}

double measure(const char *what, sim::Simulator &simulator, JVModel &model, const QString &address, int range, bool tcp)
{
    EngineCallbacks callbacks;
    callbacks.switch_callback = [&model](int) { model.setSwitchClicked(); };
    simulator.model().clearCommandLog();
    const auto start = std::chrono::steady_clock::now();
    const JVResult result = model.measurement(sweepSettings(address, range), callbacks);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double floor = floorSeconds(simulator.model().commandLog(), tcp);
    std::printf("%-34s %3zu steps  %8.3f s   floor %8.3f s   ratio %.4f\n", what,
                result.sweeps.first().second.voltage.size(), wall, floor, wall / floor);
    return wall;
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    sim::SimulatorOptions options;
    options.instrument.board = false;
    sim::Simulator simulator(options);
    const quint16 port = simulator.tcpPort();
    JVModel overTcp([port](const QString &address, int) { return std::make_unique<zentrel::Device>(address, port); });
    JVModel overSerial;

    const double tcpFixed = measure("TCP, fixed range", simulator, overTcp, simulator.host(), 1, true);
    const double tcpAuto = measure("TCP, auto-ranging", simulator, overTcp, simulator.host(), 0, true);
    const double ptyFixed =
        measure("serial (pty), fixed range", simulator, overSerial, simulator.serialPath(), 1, false);
    const double ptyAuto =
        measure("serial (pty), auto-ranging", simulator, overSerial, simulator.serialPath(), 0, false);
    std::printf("TCP / pty, fixed range %.4f, auto-ranging %.4f (target at most 1.1)\n", tcpFixed / ptyFixed,
                tcpAuto / ptyAuto);

    // The operator takes 5 s to confirm the pixel; the engine's thread should sleep meanwhile.
    EngineCallbacks callbacks;
    double cpuDuringWait = 0;
    std::thread operatorThread;
    callbacks.switch_callback = [&](int) {
        clockid_t engineClock{};
        pthread_getcpuclockid(pthread_self(), &engineClock);
        operatorThread = std::thread([&, engineClock] {
            const double before = cpuSeconds(engineClock);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            cpuDuringWait = cpuSeconds(engineClock) - before;
            overSerial.setSwitchClicked();
        });
    };
    SettingsRecord settings = sweepSettings(simulator.serialPath(), 1);
    settings.set("JV", "end_v", 0.02);
    overSerial.measurement(settings, callbacks);
    operatorThread.join();
    std::printf("engine thread CPU time during a 5 s operator wait: %.3f ms\n", cpuDuringWait * 1e3);
    return 0;
}
