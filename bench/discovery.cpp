// Wall time of one discovery with no instrument anywhere and with two simulated network
// instruments, against its floor: the 0.1 s reply window, plus one instrument's check (the replies
// are checked at once), three commands, each with its 1 ms pause and 0.07 s silence window. Run inside netns-run: it
// binds the real command port and sends the limited broadcast.
#include "Simulator.h"

#include "instrument/FindDevices.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace {

double secondsFor(const FindDevices::Options &options, int expected)
{
    const auto start = std::chrono::steady_clock::now();
    const DeviceAddressMap found = FindDevices::findDevices(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (found.size() != expected)
        std::fprintf(stderr, "expected %d instruments, found %d\n", expected, found.size());
    return seconds;
}

sim::SimulatorOptions networkInstrument(const QString &host)
{
    sim::SimulatorOptions options;
    options.serial = false;
    options.host = host;
    options.tcpPort = zentrel::kCommandPort;
    options.discovery = true;
    options.discoveryPort = zentrel::kDiscoveryPort;
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("PHOTREL_NETNS")) {
        std::fprintf(stderr, "run me inside ../shared/tools/netns-run\n");
        return 1;
    }
    FindDevices::Options options;
    options.serialCandidates = QStringList();
    constexpr double kWindow = 0.1;
    constexpr double kPerInstrument = 3 * (0.001 + 0.07);

    const double empty = secondsFor(options, 0);
    std::printf("no instrument:    %7.1f ms   floor %6.1f ms   ratio %.3f\n", empty * 1e3, kWindow * 1e3,
                empty / kWindow);

    sim::Simulator first(networkInstrument("127.0.0.1"));
    sim::Simulator second(networkInstrument("127.0.0.2"));
    const double two = secondsFor(options, 2);
    const double floor = kWindow + kPerInstrument; // (target ratio at most 1.1)
    std::printf("two instruments:  %7.1f ms   floor %6.1f ms   ratio %.3f\n", two * 1e3, floor * 1e3, two / floor);
    return 0;
}
