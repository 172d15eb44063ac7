// photrel-sim: a simulated two-channel source-measure instrument with its pixel switch board.
#include "CellModel.h"
#include "Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// At file scope because a signal handler is passed nothing but the signal number. onSignal()
// writes to end 1 and main() watches end 0; both stay -1 until main() makes the pipe.
int signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions: write() is one, QCoreApplication::quit() is
// not. So the handler just makes the pipe readable, and the event loop does the quitting. The
// byte's value is not looked at.
void onSignal(int)
{
    const char byte = 's';
    (void)!write(signalPipe[1], &byte, 1);
}

QString description()
{
    // Each arg() call fills the lowest-numbered marker left, so the calls must keep the order
    // photodiode, pixels, sample rate, and the text from describePixels() must hold no marker of
    // its own. The worked figures are plain text: 128 / 50000 s is 2.56 ms and 32768 / 50000 s is
    // 655 ms, so a change of kSamplesPerSecond needs them rewritten, as kTemperatureAmpsPerKelvin
    // does for 227 nA and 68.1 uA.
    return QStringLiteral(
               "A simulated Zentrel two-channel source-measure instrument with its pixel switch board.\n\n"
               "It speaks the instrument's command language over TCP (command port), answers the UDP\n"
               "discovery probe \"zent\", and offers a pseudo-terminal as its serial (USB) port. Commands\n"
               "carry no terminator; every answer is one write ending in a line feed.\n\n"
               "Channels: smu1 and smu2, each with output enable, set voltage, oversampling 1..9 and five\n"
               "current ranges (1 = 200 mA, 2 = 20 mA, 3 = 2000 uA, 4 = 200 uA, 5 = 20 uA full scale). A\n"
               "reading beyond the present range's full scale answers \"[]\" and sets the channel's error\n"
               "state (\"get error\" answers \"true\" and NUL); a valid reading clears it. Output off reads 0.\n\n"
               "Switch board (smartio ports): port 0 connects pixels (bit n-1 = pixel n, several add in\n"
               "parallel), port 1 bit 0 the photodiode (%1 A per sun) and bit 7 the temperature sensor\n"
               "(227 nA per kelvin, so 300 K reads 68.1 uA), port 2 bit 0 the security enable (nothing is\n"
               "connected while it is clear). Channel 1 goes through the board; channel 2 sees pixel 1\n"
               "directly. With --no-board both channels see pixel 1 directly and the ports route nothing.\n\n"
               "Pixels: single-diode model solved exactly, J = J0 (exp((V - J Rs) / (n Vt)) - 1)\n"
               "+ (V - J Rs) / Rsh - Jph, current = J x area, negative while the cell generates:\n%2\n"
               "Timing: fast by default; --realistic makes each reading take its oversampling's samples at\n"
               "%3 samples per second (128 samples: 2.6 ms, 32768 samples: 655 ms).")
        .arg(sim::InstrumentOptions().photodiodeAmpsPerSun)
        .arg(sim::describePixels())
        .arg(sim::InstrumentModel::kSamplesPerSecond);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("photrel-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    // The serial-number record and product id options take their default values from here. The
    // other defaults, and the "(default ...)" words in all the descriptions, are literals to be
    // kept in step with the structs by hand.
    const sim::InstrumentOptions defaults;
    const QCommandLineOption host("host",
                                  "IPv4 address of the command port and of discovery replies (default 127.0.0.1).",
                                  "address", "127.0.0.1");
    const QCommandLineOption port("port", "TCP command port; 0 picks a free port and prints it (default 8888).", "port",
                                  "8888");
    const QCommandLineOption noTcp("no-tcp", "Offer no TCP command port.");
    const QCommandLineOption discoveryPort("discovery-port", "UDP discovery port (default 8889).", "port", "8889");
    const QCommandLineOption discoveryDelay("discovery-delay",
                                            "Hold each discovery reply back MS milliseconds (default 0).", "ms", "0");
    const QCommandLineOption noDiscovery("no-discovery", "Do not answer the discovery probe.");
    const QCommandLineOption noSerial("no-serial", "Offer no pseudo-terminal serial port.");
    const QCommandLineOption link("link", "Make a symbolic link at PATH to the pseudo-terminal.", "path");
    const QCommandLineOption board("board-number", "Board number of the serial-number record (default 1).", "n",
                                   QString::number(defaults.boardNumber));
    const QCommandLineOption week("week", "Week of the serial-number record (default 45).", "n",
                                  QString::number(defaults.week));
    const QCommandLineOption year(
        "year", "Year of the serial-number record, from 2000 (default 24; 67 makes a board the program never lists).",
        "n", QString::number(defaults.year));
    const QCommandLineOption model("model", "Model of the serial-number record (default 150).", "n",
                                   QString::number(defaults.model));
    const QCommandLineOption product("product", "Product of the serial-number record (default 250).", "n",
                                     QString::number(defaults.product));
    const QCommandLineOption productId("product-id", "Answer to \"product id\" (default M-250).", "text",
                                       defaults.productId);
    const QCommandLineOption noBoard("no-board",
                                     "No switch board: manual switching, both channels see pixel 1 directly.");
    const QCommandLineOption suns("suns", "Light level in suns (default 1).", "suns", "1");
    const QCommandLineOption temperature("temperature", "Cell and sensor temperature in degrees Celsius (default 25).",
                                         "celsius", "25");
    const QCommandLineOption reversed("reversed", "Cells wired with reversed polarity (an inverted device).");
    const QCommandLineOption area("area", "Area of every pixel in cm2 (default 1).", "cm2", "1");
    // With a rate of 0.1, ten model hours leave exp(-1), about 37 %, of the starting values.
    const QCommandLineOption degradation(
        "degradation", "Photocurrent and shunt resistance fall as exp(-rate x hours) (default 0).", "rate", "0");
    // The 10 % stands for kHysteresisShare. A state 0.1 V above the applied voltage raises the
    // photocurrent by 0.1 x tanh(1), about 7.6 %.
    const QCommandLineOption hysteresis(
        "hysteresis",
        "A slow internal state follows the voltage with this time constant and "
        "moves the photocurrent by up to 10 %, so forward and reverse sweeps differ (default 0: none).",
        "seconds", "0");
    // The 50 mV stands for kDriftVolts.
    const QCommandLineOption mppDrift("mpp-drift",
                                      "The cells' curves, and their maximum power points, move by up to "
                                      "50 mV along the voltage with this period (default 0: they stay).",
                                      "seconds", "0");
    // A factor of 3600 lets one model hour pass in each real second, which makes a slow
    // --degradation visible in a short run.
    const QCommandLineOption timeScale(
        "time-scale", "Model hours pass this many times faster than real ones (default 1).", "factor", "1");
    const QCommandLineOption ageWhileOn("age-while-on",
                                        "Model hours pass only while an output is on, not while the cells wait.");
    // The share scales with the range: 0.001 is 0.2 mA on the 200 mA range but 0.02 uA on the 20
    // uA range.
    const QCommandLineOption noise("noise", "Reading noise as a share of the present range's full scale (default 0).",
                                   "share", "0");
    const QCommandLineOption seed("seed", "Seed of the reading noise (default 1).", "n", "1");
    // Pixels count from 1 to 8, so the default 0 names none of them; the same holds for
    // --short-pixel.
    const QCommandLineOption openPixel("open-pixel", "Make pixel N an open circuit.", "n", "0");
    const QCommandLineOption shortPixel("short-pixel", "Make pixel N a short circuit (1 ohm).", "n", "0");
    const QCommandLineOption realistic("realistic", "Readings take the time their oversampling implies.");
    // With 3, the first three commands are answered and the fourth drops the connection.
    const QCommandLineOption dropAfter("drop-after", "Fault: answer N commands, then drop the connection once.", "n",
                                       "-1");
    const QCommandLineOption downFor(
        "down-ms", "Fault: after --drop-after's drop, drop every command for this many ms.", "ms", "0");
    const QCommandLineOption garbage("garbage", "Fault: answer every query with unreadable text.");
    const QCommandLineOption silent("silent", "Fault: answer nothing.");
    const QCommandLineOption slow("slow", "Fault: wait MS milliseconds before every answer.", "ms", "0");
    const QCommandLineOption commandLog("command-log", "Append every command received to FILE, one a line.", "file");
    parser.addOptions({host,      port,      noTcp,       discoveryPort, discoveryDelay, noDiscovery, noSerial,
                       link,      board,     week,        year,          model,          product,     productId,
                       noBoard,   suns,      temperature, reversed,      area,           degradation, hysteresis,
                       mppDrift,  timeScale, ageWhileOn,  noise,         seed,           openPixel,   shortPixel,
                       realistic, dropAfter, downFor,     garbage,       silent,         slow,        commandLog});
    // On --help or an unknown option process() prints its text and exits the program itself, so no
    // server has been started by then.
    parser.process(app);

    sim::SimulatorOptions options;
    // A reference, not a copy: what is assigned through it lands in the options handed to the
    // Simulator.
    sim::InstrumentOptions &instrument = options.instrument;
    options.host = parser.value(host);
    // The transport switches are negative, so TCP, discovery and serial are all on unless turned
    // off. SimulatorOptions itself leaves discovery off and asks for a free TCP port, which suits
    // in-process use; the command line starts from port 8888 instead.
    options.tcp = !parser.isSet(noTcp);
    options.tcpPort = static_cast<quint16>(parser.value(port).toUInt());
    options.discovery = !parser.isSet(noDiscovery);
    options.discoveryDelayMs = parser.value(discoveryDelay).toInt();
    options.discoveryPort = static_cast<quint16>(parser.value(discoveryPort).toUInt());
    options.serial = !parser.isSet(noSerial);
    // Without --link the path is empty, and PtyServer then makes no link.
    options.linkPath = parser.value(link);
    instrument.boardNumber = parser.value(board).toInt();
    instrument.week = parser.value(week).toInt();
    instrument.year = parser.value(year).toInt();
    instrument.model = parser.value(model).toInt();
    instrument.product = parser.value(product).toInt();
    instrument.productId = parser.value(productId);
    // Inverted like the transport switches: the board is present unless --no-board is given.
    instrument.board = !parser.isSet(noBoard);
    instrument.suns = parser.value(suns).toDouble();
    instrument.celsius = parser.value(temperature).toDouble();
    instrument.reversed = parser.isSet(reversed);
    instrument.areaCm2 = parser.value(area).toDouble();
    instrument.degradationPerHour = parser.value(degradation).toDouble();
    instrument.hysteresisSeconds = parser.value(hysteresis).toDouble();
    instrument.mppDriftSeconds = parser.value(mppDrift).toDouble();
    instrument.timeScale = parser.value(timeScale).toDouble();
    instrument.ageWhileOn = parser.isSet(ageWhileOn);
    instrument.noise = parser.value(noise).toDouble();
    instrument.seed = parser.value(seed).toUInt();
    instrument.openPixel = parser.value(openPixel).toInt();
    instrument.shortPixel = parser.value(shortPixel).toInt();
    instrument.realistic = parser.isSet(realistic);
    instrument.commandLogPath = parser.value(commandLog);
    // Faults given here are in force from the first command. The clock is the one instrument
    // setting with no option, so the program runs on the steady clock.
    instrument.faults.dropAfter = parser.value(dropAfter).toInt();
    instrument.faults.downMs = parser.value(downFor).toInt();
    instrument.faults.garbage = parser.isSet(garbage);
    instrument.faults.silent = parser.isSet(silent);
    instrument.faults.slowMs = parser.value(slow).toInt();

    // The servers' constructors throw when a port cannot be bound or no pseudo-terminal can be
    // made; the handler below turns that into a message and exit code 1.
    try {
        // Its threads serve from here on, before the event loop runs. As a local of this block it
        // is destroyed when exec() returns, which joins the threads, closes the descriptors and
        // removes the link.
        sim::Simulator simulator(options);
        // The port is asked of the server, not of the options, so --port 0 prints the port really
        // in use.
        if (options.tcp)
            std::printf("TCP command port: %s:%u\n", qPrintable(options.host), simulator.tcpPort());
        // This is the first terminal's path. A dropped link brings a new path that is not printed,
        // so a program that must reconnect should use --link.
        if (options.serial)
            std::printf("Serial port: %s\n", qPrintable(simulator.serialPath()));
        if (options.discovery)
            std::printf("Discovery: UDP port %u\n", simulator.discoveryPort());
        // Standard output to a pipe or file is block-buffered; without the flush a program that
        // started this one and waits for the port lines would not see them while the simulator
        // runs.
        std::fflush(stdout);

        // Quit cleanly on SIGINT and SIGTERM so the servers close and the link is removed.
        if (pipe(signalPipe) != 0)
            return 1;
        // Installed only once the pipe exists, since the handler writes to it.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // The notifier fires from the event loop. A signal that arrives before exec() is not lost:
        // its byte waits in the pipe and ends the loop as soon as it starts.
        QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // The exit code is worked out first; then the notifier and the simulator are destroyed, in
        // that order.
        return app.exec();
    } catch (const std::exception &error) {
        // Errors go to standard error, which keeps standard output to the port lines a calling
        // program may parse.
        std::fprintf(stderr, "photrel-sim: %s\n", error.what());
        return 1;
    }
}
