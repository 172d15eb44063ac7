// Per-command wall time of the instrument command library against the simulated instrument, over
// loopback TCP and over a pseudo-terminal, divided by the floor the protocol sets: the 1 ms pause
// before every command, plus on TCP the 0.07 s silence window that ends a command without an answer;
// and the TCP one-shot reading against the pty's.
#include "Simulator.h"

#include "instrument/Device.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPause = 0.001;
constexpr double kSilence = 0.07;

double secondsPerCall(int count, const std::function<void()> &call)
{
    call(); // warm up: first connection, caches
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        call();
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

void report(const char *what, double perCall, double floor)
{
    std::printf("%-44s %8.3f ms   floor %7.3f ms   ratio %.4f   above floor %+.3f ms\n", what, perCall * 1e3,
                floor * 1e3, perCall / floor, (perCall - floor) * 1e3);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    sim::Simulator simulator;
    for (const char *step : {"smartio set value port 2 1", "smartio set value port 0 1", "smu1 set enabled 1"})
        simulator.model().handle(step);

    double tcpReading = 0;
    {
        zentrel::Device device(simulator.host(), simulator.tcpPort());
        report("TCP, setting (no answer)",
               secondsPerCall(40, [&] { device["smu1"]["set"]["voltage"]({0.5}, {false}); }), kPause + kSilence);
        tcpReading = secondsPerCall(1000, [&] { device["smu1"]["oneshot"]({0.5}); });
        report("TCP, one-shot reading", tcpReading, kPause);
    }
    {
        zentrel::Device device(simulator.serialPath());
        report("serial, setting (no answer)",
               secondsPerCall(1000, [&] { device["smu1"]["set"]["voltage"]({0.5}, {false}); }), kPause);
        const double ptyReading = secondsPerCall(1000, [&] { device["smu1"]["oneshot"]({0.5}); });
        report("serial, one-shot reading", ptyReading, kPause);
        std::printf("one-shot reading, TCP / pty: %.4f\n", tcpReading / ptyReading);
        // What the time above the floor is made of: the exchange alone, and the pause's overshoot.
        device.setCommandPause(0);
        const double exchange = secondsPerCall(1000, [&] { device["smu1"]["oneshot"]({0.5}); });
        std::printf("serial one-shot exchange without the pause: %.3f ms\n", exchange * 1e3);
        const double pause =
            secondsPerCall(1000, [] { std::this_thread::sleep_for(std::chrono::duration<double>(kPause)); });
        std::printf("a 1 ms sleep on this machine: %.3f ms\n", pause * 1e3);
    }
    {
        // Opening and closing the port around each command.
        const QString path = simulator.serialPath();
        report("serial, open + one-shot + close",
               secondsPerCall(300,
                              [&] {
                                  zentrel::Device device(path);
                                  device["smu1"]["oneshot"]({0.5});
                              }),
               kPause);
    }
    return 0;
}
