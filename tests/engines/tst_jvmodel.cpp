/*
 * Runs the JV sweep engine against a simulated instrument and checks two things: the exact
 * commands that reach the instrument, and what the engine reports back. A settings record goes
 * into a helper that runs the measurement on the calling thread, gathers what the callbacks
 * deliver and turns exceptions into text. The tests then compare that record, and the instrument's
 * command log, with lists put together from small command builders. Some runs use an in-process
 * instrument on simulated time, others a simulator behind a pseudo-terminal or TCP. Tests that
 * must cut a real wait short use the steady clock and call the engine's stop from a second thread,
 * which is joined before the results are read.
 */
#include "CellModel.h"
#include "EngineOnModelTime.h"
#include "InProcessConnection.h"
#include "ScriptedPeer.h"
#include "Simulator.h"

#include "core/NumberText.h"
#include "core/SettingsTable.h"
#include "engines/JVModel.h"

#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <thread>

namespace {

// What one run reported, in order.
struct Run
{
    // Filled from the normal return value or from the partial result an exception carries; after
    // other exceptions it stays default-constructed.
    JVResult result;
    QStringList messages;
    QStringList next;
    // Pixel numbers in the order the operator was prompted for them.
    QList<int> switches;
    std::vector<SweepData> data;
    QStringList metricPixels;
    // Empty when the measurement returned without throwing, so comparing it with QString() is the
    // test for a normal end.
    QString error;
};

// Any address the engine takes: the in-process instrument answers whatever it is given.
const QString kInProcess = QStringLiteral("127.0.0.1");

// Starts from the initial JV record and overrides just what a short run needs: fixed current range
// 1 and pixel 1 alone. Tests change the returned copy further, for example i_range 0 for
// auto-ranging or a longer pixel_list.
SettingsRecord jvSettings(const QString &address, double start, double end, double step)
{
    SettingsRecord s = SettingsTable::initialRecord(SettingsTable::Tab::JV, address, QDir::tempPath());
    s.set("JV", "start_v", start);
    s.set("JV", "end_v", end);
    s.set("JV", "inc_v", step);
    s.set("SYSTEM", "i_range", 1);
    s.set("DEVICE", "pixel_list", QVariantList{1});
    return s;
}

// Manual switching: the engine prompts for a pixel through switch_callback and sends no smartio
// commands, so neither resets nor sensor readouts appear in the log.
void setManual(SettingsRecord &s) { s.set("DEVICE", "switching", 1); }

// Runs the engine on this thread. onSwitch answers the operator prompt (default: at once).
Run runJV(JVModel &model, const SettingsRecord &settings, std::function<void(int)> onSwitch = {},
          std::function<void(const SweepData &)> onData = {})
{
    // The callbacks below hold references to this local, so they must not be called once this
    // function has returned.
    Run run;
    EngineCallbacks callbacks;
    callbacks.message_callback = [&run](const QString &t) { run.messages << t; };
    callbacks.next_callback = [&run](const SweepId &t) { run.next << t.text(); };
    callbacks.data_callback = [&](const QVariant &v) {
        run.data.push_back(v.value<SweepData>());
        // The hook sees the stored copy. Its reference is good only during the call, since the
        // next push_back may move the vector's elements.
        if (onData)
            onData(run.data.back());
    };
    callbacks.metric_callback = [&run](const SweepId &p, const QVariant &) { run.metricPixels << p.text(); };
    callbacks.switch_callback = [&](int pixel) {
        run.switches << pixel;
        // The default click is given before the callback returns, so the engine has to remember a
        // click that arrives before it starts to wait for one.
        if (onSwitch)
            onSwitch(pixel);
        else
            model.setSwitchClicked();
    };
    // Handlers are tried in order, so the one for PartialResultError stands first: only there is
    // the data measured before the failure recovered.
    try {
        run.result = model.measurement(settings, callbacks);
    } catch (const PartialResultError &error) {
        run.error = QString::fromUtf8(error.what());
        run.result = error.partial().value<JVResult>();
    } catch (const std::exception &error) {
        run.error = QString::fromUtf8(error.what());
    }
    return run;
}

// The set voltages of the one-shot readings, in order (each step sends two).
QStringList oneshotVoltages(const QStringList &log)
{
    // The prefix "smu1 oneshot " is 13 characters long, so "smu1 oneshot 0.1" yields "0.1". The
    // voltage stays text, which lets tests catch rounding noise in what was sent.
    QStringList voltages;
    for (const QString &command : log) {
        if (command.startsWith("smu1 oneshot "))
            voltages << command.mid(13);
    }
    return voltages;
}

// Used to check how a run ended. A list shorter than count comes back whole, because mid() then
// gets a negative start, and the comparison fails on the length.
QStringList tail(const QStringList &list, int count) { return list.mid(list.size() - count); }

// Builds the runs of identical reading commands inside a readout.
QStringList repeat(const QString &command, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << command;
    return list;
}

// Eight commands in the exact order the engine sends them; the logs are compared as whole lists,
// so reordering either side breaks the tests. Ports 0, 1 and 3 go to 0 and port 2 goes to 1.
const QStringList kReset = {"smartio set direction port 0 0", "smartio set direction port 1 0",
                            "smartio set direction port 2 0", "smartio set direction port 3 0",
                            "smartio set value port 0 0",     "smartio set value port 1 0",
                            "smartio set value port 2 1",     "smartio set value port 3 0"};

// One sensor readout: reset, output on at 0 V in range 3, ten readings with port 1 at 1, ten more
// with it at 128, output off. An automated run that completes does this before and after its
// pixels, which gives 20 light and 20 temperature values.
QStringList readoutCommands()
{
    return kReset +
           QStringList{"smartio set value port 1 1", "smu1 set voltage 0", "smu1 set range 3", "smu1 set enabled 1"} +
           repeat("smu1 measurei", 10) + QStringList{"smartio set value port 1 128"} + repeat("smu1 measurei", 10) +
           QStringList{"smu1 set enabled 0"};
}

// How a run leaves the instrument: 0 V first, then output off. An automated run adds the eight
// reset commands, so tests look at the last 10 log entries there and at the last 2 in a manual
// run.
QStringList switchOffCommands(bool automated)
{
    return QStringList{"smu1 set voltage 0", "smu1 set enabled False"} + (automated ? kReset : QStringList());
}

} // namespace

// Qt Test calls the private slots as tests, and a slot named with _data supplies the rows for the
// test it is named after. The class has no fields, so the tests share no state through it and can
// run singly.
class TestJVModel : public QObject
{
    Q_OBJECT

private slots:
    void addressKind_data();
    void addressKind();
    void addressProblem_data();
    void addressProblem();
    void invalidSettingsSendNothing_data();
    void invalidSettingsSendNothing();
    void automatedRunOverThePseudoTerminal();
    void aRunOverTcpMatchesTheSameRunOverThePseudoTerminal();
    void manualHysteresisRun();
    void voltageStepping_data();
    void voltageStepping();
    void invertedDevice();
    void everyPixelThroughTheWorker();
    void stopDuringTheOperatorPrompt();
    void stopDuringASettle();
    void stopDuringTheReadout();
    void automatedWithoutABoardSaysWhatIsLikelyWrong();
    void oneChannelPerRun();
    void sweepVoltages_data();
    void sweepVoltages();
    void reverseSweepRetracesTheForwardVoltages();
    void autoRangingThroughCompliance();
    void exhaustedRangeIsNeverSent();
    void fixedRangeBeyondItsScale();
    void failureMidSweepKeepsWhatWasMeasured();
    void serialFailureInSetUpEndsTheRunQuietly();
    void runOverTcp();
};

// Port 8888 means the text was taken as an IPv4 address. Port 0 is the answer for serial paths and
// also for malformed addresses, so 0 alone does not say that a usable serial port exists;
// addressProblem makes that check.
void TestJVModel::addressKind_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("COM3") << "COM3" << 0;
    QTest::newRow("Linux USB serial") << "/dev/ttyUSB0" << 0;
    QTest::newRow("Linux ACM serial") << "/dev/ttyACM0" << 0;
    QTest::newRow("IPv4") << "192.168.1.20" << 8888;
    QTest::newRow("loopback") << "127.0.0.1" << 8888;
    QTest::newRow("not a valid IPv4") << "300.1.1.1" << 0;
    QTest::newRow("leading zeros, never octal") << "127.0.0.010" << 0;
}

// An empty problem means the address is accepted. Four dotted numbers that break the range or
// leading-zero rule get a message of their own, an address with a port added gets another, and
// other text gets the general one.
void TestJVModel::addressProblem_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem");
    QTest::newRow("IPv4") << "192.168.1.20"
                          << "";
    QTest::newRow("zeros") << "0.0.0.0"
                           << "";
    // This path exists but is not a terminal, so a device file being present is not enough to be
    // accepted.
    QTest::newRow("a device that is not a terminal") << "/dev/null"
                                                     << "not an IPv4 address or a serial port: /dev/null";
    // The expected text holds on a platform where serial ports are device paths, not COM names.
    QTest::newRow("a Windows port, here") << "COM12"
                                          << "not an IPv4 address or a serial port: COM12";
    QTest::newRow("leading zeros") << "127.0.0.010"
                                   << "Not an IPv4 address: 127.0.0.010 (four numbers 0 to 255, without leading zeros)";
    QTest::newRow("beyond 255") << "127.0.0.256"
                                << "Not an IPv4 address: 127.0.0.256 (four numbers 0 to 255, without leading zeros)";
    QTest::newRow("a port")
        << "127.0.0.1:8888"
        << "The instrument's command port is fixed (8888): give its address alone, not 127.0.0.1:8888";
    // The blank is kept in the message, hence two spaces after the colon: the address is neither
    // trimmed nor quietly accepted.
    QTest::newRow("a blank before") << " 127.0.0.1"
                                    << "not an IPv4 address or a serial port:  127.0.0.1";
    QTest::newRow("a name") << "localhost"
                            << "not an IPv4 address or a serial port: localhost";
    QTest::newRow("IPv6") << "::1"
                          << "not an IPv4 address or a serial port: ::1";
    QTest::newRow("short form") << "127.1"
                                << "not an IPv4 address or a serial port: 127.1";
    QTest::newRow("a file, not a device") << "/etc/hostname"
                                          << "not an IPv4 address or a serial port: /etc/hostname";
}

void TestJVModel::addressProblem()
{
    QFETCH(QString, address);
    QFETCH(QString, problem);
    // value_or turns "no problem" into an empty string, so a single text column covers accepted
    // and refused addresses.
    QCOMPARE(InstrumentLink::addressProblem(address).value_or(QString()), problem);
}

void TestJVModel::addressKind()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QCOMPARE(InstrumentLink::portFor(address), port);
}

// Each row spoils one setting of a record that is otherwise valid.
void TestJVModel::invalidSettingsSendNothing_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("channel 2") << "SYSTEM"
                               << "smu_no" << QVariant(2) << "No SMU selected";
    QTest::newRow("zero step") << "JV"
                               << "inc_v" << QVariant(0.0) << "Voltage increment cannot be zero";
    // The test's sweep starts at 0.0 V, so an end of 0.0 V makes both ends equal.
    QTest::newRow("equal ends") << "JV"
                                << "end_v" << QVariant(0.0) << "Start and end voltage cannot be equal";
}

void TestJVModel::invalidSettingsSendNothing()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    // The bench owns both the simulated instrument and the engine wired to it; the two references
    // below are valid as long as it lives.
    EngineOnModelTime<JVModel> bench{};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 0.5, 0.1);
    settings.set(section, key, value);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, error);
    QVERIFY(run.result.sweeps.isEmpty());
    // The log must be empty, without even a switch-off: the settings are checked before a command
    // goes out.
    QCOMPARE(instrument.commandLog(), QStringList());
}

void TestJVModel::aRunOverTcpMatchesTheSameRunOverThePseudoTerminal()
{
    // The same commands in the same order, and the same readings to the digit, at either link.
    QStringList logs[2];
    // Indexed by the bool of the loop below: 0 holds the serial run, 1 the TCP run.
    JVResult results[2];
    for (const bool tcp : {true, false}) {
        // A new clock and simulator for each link, so both runs start from the same state and
        // their readings can be compared exactly. The clock is declared before the simulator that
        // points to it and so outlives it.
        ModelClock clock;
        sim::SimulatorOptions options;
        options.instrument.celsius = 26.85;
        options.instrument.clock = &clock;
        sim::Simulator simulator(options);
        const quint16 port = simulator.tcpPort();
        // The TCP factory drops the port the engine passes and dials the port this simulator
        // listens on. The serial run uses the real device factory unchanged.
        JVModel model = tcp ? JVModel([port](const QString &address,
                                             int) { return std::make_unique<zentrel::Device>(address, port); },
                                      clock)
                            : JVModel(InstrumentLink::realDevices(), clock);
        const Run run = runJV(model, jvSettings(tcp ? simulator.host() : simulator.serialPath(), 0.0, 0.3, 0.1));
        QCOMPARE(run.error, QString());
        // The log must be copied here, because the simulator is destroyed at the end of the round.
        logs[tcp] = simulator.model().commandLog();
        results[tcp] = run.result;
    }
    QCOMPARE(logs[1], logs[0]);
    QCOMPARE(results[1].sweeps.size(), 1);
    // Compared as whole vectors with operator==, so a difference in the last digit fails.
    QCOMPARE(results[1].sweeps[0].second.voltage.toVector(), results[0].sweeps[0].second.voltage.toVector());
    QCOMPARE(results[1].sweeps[0].second.current_density.toVector(),
             results[0].sweeps[0].second.current_density.toVector());
    QCOMPARE(results[1].pd_temp->pd, results[0].pd_temp->pd);
}

void TestJVModel::automatedRunOverThePseudoTerminal()
{
    sim::SimulatorOptions options;
    options.tcp = false;
    options.instrument.celsius = 26.85; // the sensor reads 68.1 uA
    // Declared before the simulator and the engine, which both use it, so it is destroyed after
    // them.
    ModelClock clock;
    options.instrument.clock = &clock;
    sim::Simulator simulator(options);
    JVModel model(InstrumentLink::realDevices(), clock);
    const Run run = runJV(model, jvSettings(simulator.serialPath(), 0.0, 0.2, 0.1));
    QCOMPARE(run.error, QString());

    // The whole log of a one-pixel automated run: readout, set-up, three steps of two one-shots,
    // switch-off, second readout, switch-off. In the set-up, range and 0 V come before the reset,
    // and the output is enabled only after the pixel has been selected on port 0.
    const QStringList expected =
        readoutCommands() + QStringList{"smu1 set range 1", "smu1 set osr 6", "smu1 set voltage 0.0"} + kReset +
        QStringList{"smartio set value port 0 1", "smu1 set enabled 1", "smu1 oneshot 0.0", "smu1 oneshot 0.0",
                    "smu1 oneshot 0.1",           "smu1 oneshot 0.1",   "smu1 oneshot 0.2", "smu1 oneshot 0.2"} +
        switchOffCommands(true) + readoutCommands() + switchOffCommands(true);
    // The last switch-off is sent unanswered: the simulator may still be reading it.
    QTRY_COMPARE(simulator.model().commandLog(), expected);

    QCOMPARE(run.next, QStringList{"1"});
    QCOMPARE(run.messages.value(0), QString("Measuring pixel 1"));
    QVERIFY(run.messages.value(1).startsWith("Total sweep time: "));
    QVERIFY(QRegularExpression(R"(\AVoltage scan rate: \d+\.\d{4} V\.s<sup>-1</sup>\z)")
                .match(run.messages.value(2))
                .hasMatch());
    // One data callback for each of the three steps, though a step sends two one-shots.
    QCOMPARE(run.data.size(), size_t(3));
    QCOMPARE(run.metricPixels, QStringList{"1"});

    QVERIFY(run.result.pd_temp.has_value());
    // Ten values from the readout before the pixel and ten from the one after it.
    QCOMPARE(run.result.pd_temp->pd.size(), 20);
    QCOMPARE(run.result.pd_temp->temp.size(), 20);
    for (double t : run.result.pd_temp->temp)
        QVERIFY2(std::fabs(t - 26.85) < 1e-9, qPrintable(QString::number(t, 'g', 17)));
    QCOMPARE(run.result.pd_temp->pd.first(), -5e-4);
    // The flag in SweepId marks the reverse sweep: {1, false} is pixel 1 forward, and {1, true}
    // has the text "1 Reverse".
    const SweepData *sweep = run.result.sweep(SweepId{1, false});
    QVERIFY(sweep && sweep->metrics);
    QCOMPARE(sweep->voltage.toVector(), (std::vector<double>{0.0, 0.1, 0.2}));
}

void TestJVModel::manualHysteresisRun()
{
    sim::InstrumentOptions options;
    // The instrument has no switch board here, as a manual run does not need one.
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 0.1, 0.1);
    setManual(settings);
    settings.set("JV", "hysteresis", 1);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2});
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    QCOMPARE(run.next, (QStringList{"1", "1 Reverse", "2", "2 Reverse"}));
    // One prompt per pixel, not per sweep: the reverse sweep follows without asking again.
    QCOMPARE(run.switches, (QList<int>{1, 2}));
    QCOMPARE(run.metricPixels, (QStringList{"1", "1 Reverse", "2", "2 Reverse"}));

    // Sent once per pixel. The output stays on between the forward and reverse sweeps, so neither
    // a set-up nor a switch-off stands between them in the log.
    const QStringList setUp = {"smu1 set range 1", "smu1 set osr 6", "smu1 set voltage 0.0", "smu1 set enabled 1"};
    const QStringList forward = {"smu1 oneshot 0.0", "smu1 oneshot 0.0", "smu1 oneshot 0.1", "smu1 oneshot 0.1"};
    // The reverse sweep measures the end voltage again as its first step, so 0.1 appears four
    // times in a row in the log.
    const QStringList reverse = {"smu1 oneshot 0.1", "smu1 oneshot 0.1", "smu1 oneshot 0.0", "smu1 oneshot 0.0"};
    const QStringList pixel = setUp + forward + reverse + switchOffCommands(false);
    QCOMPARE(instrument.commandLog(), pixel + pixel);
    QCOMPARE(run.result.sweep(SweepId{1, true})->voltage.toVector(), (std::vector<double>{0.1, 0.0}));
}

// The number of steps counts both ends: from -1 to 1 V by 0.1 V is 2 / 0.1 + 1 = 21. The voltages
// are given as the text expected in the commands.
void TestJVModel::voltageStepping_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("last");

    // The end voltage itself is measured, with no rounding noise on the wire.
    QTest::newRow("-1 to 1 by 0.1") << -1.0 << 1.0 << 0.1 << 21 << "-1.0"
                                    << "-0.9"
                                    << "1.0";
    QTest::newRow("0 to 1 by 0.01") << 0.0 << 1.0 << 0.01 << 101 << "0.0"
                                    << "0.01"
                                    << "1.0";
    // The step is positive although the end lies below the start: the engine takes the direction
    // from the two ends.
    QTest::newRow("1 to -1, step given upward") << 1.0 << -1.0 << 0.1 << 21 << "1.0"
                                                << "0.9"
                                                << "-1.0";
}

void TestJVModel::voltageStepping()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, step);
    QFETCH(int, steps);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, last);
    sim::InstrumentOptions options;
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, start, end, step);
    setManual(settings);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    const QStringList voltages = oneshotVoltages(instrument.commandLog());
    // In this in-scale manual run a step sends two one-shots, so entries 0 and 1 belong to the
    // first step and entry 2 is the first one of the second step.
    QCOMPARE(voltages.size(), 2 * steps);
    QCOMPARE(voltages.first(), first);
    QCOMPARE(voltages.value(2), second);
    QCOMPARE(voltages.last(), last);
    QCOMPARE(int(run.result.sweep(SweepId{1, false})->voltage.size()), steps);
}

void TestJVModel::invertedDevice()
{
    sim::InstrumentOptions options;
    options.board = false;
    // Simulates a cell wired the wrong way round, which the engine's inverted setting has to undo.
    options.reversed = true;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, -0.2, 1.2, 0.05);
    setManual(settings);
    settings.set("DEVICE", "inverted", 1);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    const QStringList voltages = oneshotVoltages(instrument.commandLog());
    // The sweep is asked to start at -0.2 V, and 0.2 V goes out: the engine flips the sign on the
    // wire only. The result below keeps the requested voltages.
    QCOMPARE(voltages.first(), QString("0.2"));
    QVERIFY(voltages.last().toDouble() < -1.1);
    const SweepData *sweep = run.result.sweep(SweepId{1, false});
    // From -0.2 V in steps of 0.05 V, index 4 is 0 V, so the current checked there is the
    // short-circuit current.
    QCOMPARE(sweep->voltage[0], -0.2);
    QVERIFY(sweep->voltage.back() > 1.1);
    // The device's own sign: generating below Voc, as for a normally wired cell.
    QVERIFY(sweep->current_density[4] < -0.02);
    QVERIFY2(std::fabs(sweep->metrics->voc - 0.9161) < 0.005, qPrintable(QString::number(sweep->metrics->voc)));
}

void TestJVModel::everyPixelThroughTheWorker()
{
    EngineOnModelTime<JVModel> bench{};
    JVModel &model = bench.engine;
    // Auto-ranging over all eight pixels, with a step of 0.02 V fine enough to compare the metrics
    // with the cell model.
    SettingsRecord settings = jvSettings(kInProcess, -0.2, 1.2, 0.02);
    settings.set("SYSTEM", "i_range", 0);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2, 3, 4, 5, 6, 7, 8});

    QThreadPool pool;
    auto *worker = new Worker(model.runner(), settings);
    // Received on this thread, as a tab receives them (a signal spy would record on the pool's).
    // Each sweep's diode fit runs beside the sweeps after it, and reaches the tab before the result.
    QStringList order;
    QVariantList results;
    bool finished = false;
    // The connections name this object as context, so the lambdas run on its thread and the plain
    // locals they change need no lock.
    connect(worker->workerSignals(), &WorkerSignals::diodeFit, this,
            [&order](const SweepId &id, const QVariant &) { order << "fit " + id.text(); });
    connect(worker->workerSignals(), &WorkerSignals::error, this,
            [&order](const QString &text) { order << "error " + text; });
    connect(worker->workerSignals(), &WorkerSignals::result, this, [&](const QVariant &value) {
        order << "result";
        results << value;
    });
    connect(worker->workerSignals(), &WorkerSignals::finished, this, [&finished] { finished = true; });
    worker->start(pool);
    // The macro keeps processing events while it waits; without that the signals queued from the
    // pool thread would not be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    // Fits must arrive in pixel order and before the result. An error signal would add an entry
    // and fail this comparison too.
    QCOMPARE(order, (QStringList{"fit 1", "fit 2", "fit 3", "fit 4", "fit 5", "fit 6", "fit 7", "fit 8", "result"}));
    const JVResult result = results.first().value<JVResult>();
    QCOMPARE(result.sweeps.size(), 8);
    for (int pixel = 1; pixel <= 8; ++pixel) {
        const MetricRecord m = *result.sweep(SweepId{pixel, false})->metrics;
        const sim::PixelParameters &p = sim::defaultPixel(pixel);
        // The model's own curve for this pixel, the reference for the metrics the engine derived
        // from its readings. Its current is negative while the cell generates.
        const auto density = [&p](double v) { return sim::cellCurrentDensity(p, v, 1.0, 25.0); };
        // Bisection for the open-circuit voltage: a negative density means the midpoint is still
        // below it, so low moves up, otherwise high moves down. It needs the crossing between 0.5
        // and 1.5 V, and 100 halvings go past the precision of a double.
        double low = 0.5, high = 1.5;
        for (int i = 0; i < 100; ++i)
            (density(0.5 * (low + high)) < 0 ? low : high) = 0.5 * (low + high);
        // 0 V is not hit exactly by repeated addition: jsc comes from the line fit around it.
        QVERIFY2(std::fabs(m.jsc - density(0.0)) < 1e-4 * std::fabs(density(0.0)),
                 qPrintable(QString("pixel %1 jsc %2").arg(pixel).arg(m.jsc)));
        // low now holds the reference open-circuit voltage.
        QVERIFY2(std::fabs(m.voc - low) < 1e-3,
                 qPrintable(QString("pixel %1 voc %2 vs %3").arg(pixel).arg(m.voc).arg(low)));
        // Largest power on 1001 evenly spaced voltages from 0 to open circuit. The product is
        // negated because the generating current is negative.
        double best = 0;
        for (int i = 0; i <= 1000; ++i)
            best = std::max(best, -(low * i / 1000) * density(low * i / 1000));
        // Fill factor in percent: largest power over short-circuit current times open-circuit
        // voltage.
        const double ff = 100 * best / (-density(0.0) * low);
        QVERIFY2(std::fabs(m.ff - ff) < 1.0, qPrintable(QString("pixel %1 ff %2 vs %3").arg(pixel).arg(m.ff).arg(ff)));
        // Checks that the reported metrics agree with each other. For example, ff 80, jsc -0.02
        // and voc 1.0 give 80 * 0.02 * 1.0 / 0.1 = 16.
        QVERIFY2(std::fabs(m.pce - m.ff * -m.jsc * m.voc / 0.1) < 1e-9, qPrintable(QString::number(m.pce)));
        const DiodeFitRecord fit = *result.sweep(SweepId{pixel, false})->diode_fit;
        // noFit holds the reason when no fit was possible, and is printed on failure. The ideality
        // factor must come within 1 % of the model's.
        QVERIFY2(!fit.noFit && std::fabs(fit.value.n - p.n) < 0.01 * p.n, qPrintable(fit.noFit.value_or("")));
        QVERIFY(fit.measuredTemperature && std::fabs(fit.celsius - 25.0) < 1e-6); // as the board read it
    }
}

void TestJVModel::stopDuringTheOperatorPrompt()
{
    sim::InstrumentOptions options;
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 0.1, 0.1);
    setManual(settings);
    // Declared outside the callback because it has to outlive it: a std::thread destroyed while
    // still joinable ends the program.
    std::thread stopper;
    // This callback does not click, so the engine stays at the prompt until the stop arrives. The
    // delay gives the callback time to return and the wait to begin.
    const Run run = runJV(model, settings, [&](int) {
        stopper = std::thread([&model] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            model.setStop();
        });
    });
    stopper.join();
    QCOMPARE(run.error, QString());
    QCOMPARE(run.switches, QList<int>{1});
    QVERIFY(run.result.sweeps.isEmpty());
    // No set-up command was sent, as the pixel was not confirmed, yet the output is still switched
    // off.
    QCOMPARE(instrument.commandLog(), switchOffCommands(false));
}

void TestJVModel::stopDuringASettle()
{
    // On the steady clock: a stop is to end a real wait.
    sim::InstrumentModel instrument;
    JVModel model(sim::inProcessDevices(instrument));
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 1.0, 0.1);
    // Long enough that a stop which waited for the settle to finish would show in the elapsed
    // time.
    settings.set("JV", "settle_time", 2.0);
    std::thread stopper;
    QElapsedTimer timer;
    timer.start();
    const Run run = runJV(model, settings, {}, [&](const SweepData &) {
        // Only the first reading starts the thread: assigning to a std::thread that is still
        // joinable ends the program. The stop comes 100 ms after that reading, well inside the 2 s
        // settle of the second step.
        if (!stopper.joinable()) {
            stopper = std::thread([&model] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                model.setStop();
            });
        }
    });
    stopper.join();
    // Readout and set-up, one full settle, then the second cut short.
    QVERIFY(timer.elapsed() < 6000);
    // The second step was cut short by the stop before its reading: nothing is recorded for it.
    const SweepData *sweep = run.result.sweep(SweepId{1, false});
    QCOMPARE(sweep->voltage.toVector(), (std::vector<double>{0.0}));
    QVERIFY(sweep->current_density[0] < -0.02);
    // A sweep cut short keeps its readings but gets no metrics, and metric_callback is not called
    // for it.
    QVERIFY(!sweep->metrics);
    QVERIFY(run.metricPixels.isEmpty());
    // Only the readout before the first pixel was made.
    QCOMPARE(run.result.pd_temp->pd.size(), 10);
    QCOMPARE(tail(instrument.commandLog(), 10), switchOffCommands(true));
}

void TestJVModel::stopDuringTheReadout()
{
    // On the steady clock: a stop is to end a real wait.
    sim::InstrumentModel instrument;
    JVModel model(sim::inProcessDevices(instrument));
    // Started before the measurement, because runJV blocks this thread until the run has ended.
    std::thread stopper([&model] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // in the readout's set-up waits
        model.setStop();
    });
    const Run run = runJV(model, jvSettings(kInProcess, 0.0, 1.0, 0.1));
    stopper.join();
    // No reading taken after the stop, no sweep begun, and the output switched off.
    QCOMPARE(instrument.commandLog().filter("measurei"), QStringList());
    // The readout had begun, so pd_temp is present, but both of its lists are empty.
    QVERIFY(run.result.pd_temp && run.result.pd_temp->pd.isEmpty() && run.result.pd_temp->temp.isEmpty());
    QVERIFY(run.result.sweeps.isEmpty());
    QCOMPARE(tail(instrument.commandLog(), 10), switchOffCommands(true));
}

void TestJVModel::automatedWithoutABoardSaysWhatIsLikelyWrong()
{
    // An instrument with nothing on its smartio ports: every reading answer is empty.
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways("\n"));
    // The engine opens the scripted peer as an ordinary serial port. An empty answer has to count
    // as a missing reading, not as zero.
    JVModel model(InstrumentLink::realDevices());
    const Run run = runJV(model, jvSettings(peer.devicePath(), 0.0, 1.0, 0.1));
    // Only the start and end of the message are fixed, so the wording between them may change
    // without breaking the test.
    QVERIFY2(run.error.startsWith("No reading from the switch board's light and temperature sensors"),
             qPrintable(run.error));
    QVERIFY(run.error.endsWith("check that the switch board is connected, or choose Manual pixel switching"));
}

void TestJVModel::oneChannelPerRun()
{
    ModelClock clock;
    sim::InstrumentOptions options;
    options.clock = &clock;
    sim::InstrumentModel instrument(options);
    int opened = 0;
    const auto inProcess = sim::inProcessDevices(instrument);
    // Wraps the in-process factory to count how often the engine opens a channel; the opening
    // itself is passed on unchanged.
    JVModel model(
        [&](const QString &address, int port) {
            ++opened;
            return inProcess(address, port);
        },
        clock);
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 0.5, 0.1);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2});
    settings.set("SYSTEM", "i_range", 0);
    QCOMPARE(runJV(model, settings).error, QString());
    QCOMPARE(opened, 1); // readouts, set-ups, range searches and every step on one channel

    // A channel that failed is not used again: the switch-off after it opens a fresh one.
    opened = 0;
    sim::Faults faults;
    // 75 commands in all, which puts the break inside a sweep.
    faults.dropAfter = 35 + 30 + 10; // past the readout and the set-up with its range search
    instrument.setFaults(faults);
    const Run cut = runJV(model, settings);
    QCOMPARE(cut.error, QString("The in-process instrument dropped the link"));
    // One channel for the run itself and one for the switch-off after the link dropped.
    QCOMPARE(opened, 2);
    QCOMPARE(tail(instrument.commandLog(), 10), switchOffCommands(true));
}

// Expected values are joined as text, so both the number of steps and stray digits are checked at
// once.
void TestJVModel::sweepVoltages_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("increment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("to 1.1 in 0.1, end included")
        << 0.0 << 1.1 << 0.1 << "0.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,1.1";
    QTest::newRow("-1 to -0.4 in 0.3, no noise") << -1.0 << -0.4 << 0.3 << "-1.0,-0.7,-0.4";
    // sweepVoltages takes a signed increment, unlike the inc_v setting, which may be positive for
    // a falling sweep.
    QTest::newRow("descending") << 1.0 << 0.0 << -0.25 << "1.0,0.75,0.5,0.25,0.0";
    // The next step would be 1.2 V, beyond the end, so the sweep stops at 0.9 V and the end
    // voltage is not added.
    QTest::newRow("end not on a step") << 0.0 << 1.0 << 0.3 << "0.0,0.3,0.6,0.9";
    QTest::newRow("one step") << 0.5 << 0.6 << 0.1 << "0.5,0.6";
}

void TestJVModel::sweepVoltages()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, increment);
    QFETCH(QString, expected);
    QStringList got;
    // Adding 0.1 three times gives 0.30000000000000004 in binary floating point; such a value
    // would show up here instead of 0.3.
    for (const double v : SweepEngine::sweepVoltages(start, end, increment))
        got << numberText(v); // the shortest text that reads back: no noise digits
    QCOMPARE(got.join(','), expected);
}

void TestJVModel::reverseSweepRetracesTheForwardVoltages()
{
    // -0.2 V to 1.1 V in 0.05 V: accumulation ended at 1.0500000000000003 while the reverse began at 1.1.
    const std::vector<double> forward = SweepEngine::sweepVoltages(-0.2, 1.1, 0.05);
    // 1.3 V in steps of 0.05 V is 26 intervals, so 27 voltages with both ends.
    QCOMPARE(forward.size(), size_t(27));
    // For k = 0 this is -4 / 20 = -0.2, for k = 4 it is 0 and for k = 26 it is 22 / 20 = 1.1. A
    // single division rounds once, so no error builds up along the sweep.
    for (size_t k = 0; k < forward.size(); ++k)
        QCOMPARE(forward[k], (double(k) - 4) / 20); // each the double nearest its decimal
    sim::InstrumentOptions options;
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, -0.2, 1.1, 0.05);
    setManual(settings);
    settings.set("JV", "hysteresis", 1);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    // Turned round and compared as a whole vector: both directions must hold identical doubles,
    // not just close ones.
    std::vector<double> back = run.result.sweep(SweepId{1, true})->voltage.toVector();
    std::reverse(back.begin(), back.end());
    QCOMPARE(run.result.sweep(SweepId{1, false})->voltage.toVector(), forward);
    QCOMPARE(back, forward);
}

void TestJVModel::autoRangingThroughCompliance()
{
    // A 1-ohm short swept up to 0.35 V and back: range 1 holds 0.22 A at most.
    sim::InstrumentOptions options;
    // Across 1 ohm the current in amperes equals the voltage in volts, so 0.2 V reads 0.2 A and
    // 0.25 V is already beyond range 1.
    options.shortPixel = 3;
    options.board = true;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.1, 0.35, 0.05);
    setManual(settings); // no readout; the board still routes pixel 3 once told
    // Sent straight to the instrument, because a manual engine sends no board commands. Value 4 on
    // port 0 is bit 2 and selects pixel 3, just as value 1 selects pixel 1. The engine still calls
    // it pixel 1 in its results and messages.
    instrument.handle("smartio set value port 2 1");
    instrument.handle("smartio set value port 0 4");
    settings.set("SYSTEM", "i_range", 0);
    settings.set("JV", "hysteresis", 1);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    const SweepData *forward = run.result.sweep(SweepId{1, false});
    const std::vector<double> currents = forward->current_density.toVector();
    // 0.1 .. 0.2 A read; 0.25 .. 0.35 V give no reading, and nothing is recorded for them: no
    // current the instrument never gave.
    QCOMPARE(currents.size(), size_t(3));
    QVERIFY(std::fabs(currents[2] - 0.2) < 1e-9);
    // Voltages are dropped together with the missing currents, so both lists keep the same length
    // and stay paired.
    QCOMPARE(forward->voltage.back(), 0.2);
    // Said once a sweep, with how often at its end.
    QCOMPARE(run.messages.count("Current compliance reached"), 2);
    QVERIFY2(run.messages.contains("Current compliance reached at 3 of 6 steps of pixel 1"),
             qPrintable(run.messages.join('\n')));
    // On the way back, the first reading below 0.22 A brings range 1 back.
    const QStringList log = instrument.commandLog();
    // 0.35 V ends the forward sweep and starts the reverse one, so its last appearance lies in the
    // first step of the reverse sweep.
    const int reverseStart = log.lastIndexOf("smu1 oneshot 0.35");
    QVERIFY(log.mid(reverseStart).contains("smu1 set range 1"));
    QVERIFY(std::fabs(run.result.sweep(SweepId{1, true})->current_density.back() - 0.1) < 1e-9);
}

void TestJVModel::exhaustedRangeIsNeverSent()
{
    // The same short for two pixels: the first sweep ends beyond the top range.
    sim::InstrumentOptions options;
    options.shortPixel = 3;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.1, 0.35, 0.05);
    setManual(settings);
    // Routes the shorted pixel 3 for the whole run; both engine pixels then measure the same
    // short, as a manual run does not change the routing.
    instrument.handle("smartio set value port 2 1");
    instrument.handle("smartio set value port 0 4");
    settings.set("SYSTEM", "i_range", 0);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2});
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    // The second pixel still gets its sweep after the first one ran out of range.
    QCOMPARE(run.result.sweeps.size(), 2);
    // Range 1 is the largest and 0 is the setting for auto-ranging. Moving one past range 1 would
    // give 0, which must not reach the instrument as a range.
    QCOMPARE(instrument.commandLog().filter("set range 0"), QStringList());
    QVERIFY(instrument.commandLog().contains("smu1 set range 1"));
}

void TestJVModel::fixedRangeBeyondItsScale()
{
    sim::InstrumentOptions options;
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 0.2, 0.1);
    setManual(settings);
    // i_range other than 0 fixes the range, so the engine must not move to a larger one even
    // though no step fits.
    settings.set("SYSTEM", "i_range", 4); // 200 uA against 21 mA
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    // No step gave a reading: none is recorded (no current of 0 A the instrument never gave).
    QCOMPARE(run.result.sweep(SweepId{1, false})->current_density.size(), size_t(0));
    QCOMPARE(run.result.sweep(SweepId{1, false})->voltage.size(), size_t(0));
    QCOMPARE(run.messages.count("Current compliance reached"), 1);
    QVERIFY(run.messages.contains("Current compliance reached at 3 of 3 steps of pixel 1"));
    // Without auto-ranging each step is one reading: no second one-shot after a failed first.
    QCOMPARE(oneshotVoltages(instrument.commandLog()).size(), 3);
}

void TestJVModel::failureMidSweepKeepsWhatWasMeasured()
{
    sim::InstrumentOptions options;
    options.board = false;
    EngineOnModelTime<JVModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    JVModel &model = bench.engine;
    SettingsRecord settings = jvSettings(kInProcess, 0.0, 1.0, 0.1);
    setManual(settings);
    sim::Faults faults;
    // Four set-up commands and two one-shots for each of 0.0, 0.1 and 0.2 V make 10; the link
    // drops after them, before 0.3 V is read.
    faults.dropAfter = 4 + 2 * 3; // set-up, then three steps
    instrument.setFaults(faults);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString("The in-process instrument dropped the link"));
    // These readings reach the test through the exception that carries the partial result.
    QCOMPARE(run.result.sweep(SweepId{1, false})->voltage.toVector(), (std::vector<double>{0.0, 0.1, 0.2}));
    // One best-effort switch-off after the failure.
    QCOMPARE(tail(instrument.commandLog(), 2), switchOffCommands(false));
}

void TestJVModel::serialFailureInSetUpEndsTheRunQuietly()
{
    sim::SimulatorOptions options;
    options.tcp = false;
    options.instrument.board = false;
    sim::Simulator simulator(options);
    sim::Faults faults;
    // The cable goes during the pixel set-up, whose commands are not answered: on the steady
    // clock, so that the set-up's waits let the simulator drop the link before the next write.
    faults.dropAfter = 2;
    // Set before the engine connects, so that the break falls within the four set-up commands.
    simulator.model().setFaults(faults);
    JVModel model;
    SettingsRecord settings = jvSettings(simulator.serialPath(), 0.0, 0.2, 0.1);
    setManual(settings);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    // Unlike a failure during a sweep, this one is reported as a message and not as an exception.
    // It is the only message, so the run did not get as far as announcing the pixel.
    QCOMPARE(run.messages, QStringList{"Error communicating with system."});
    QVERIFY(run.result.sweeps.isEmpty());
}

void TestJVModel::runOverTcp()
{
    sim::SimulatorOptions options;
    options.serial = false;
    options.instrument.board = false;
    // Port 0 lets the system choose a free port, which is read back below; a fixed number could
    // clash with another program.
    options.tcpPort = 0;
    ModelClock clock;
    options.instrument.clock = &clock;
    sim::Simulator simulator(options);
    // The engines dial the instrument's command port; reach the simulator's through the factory.
    const quint16 port = simulator.tcpPort();
    JVModel model(
        [port](const QString &address, int tcpPort) {
            // Only 8888 is redirected to the simulator. A different port asked for by the engine
            // would be dialled as it is and miss the simulator.
            return std::make_unique<zentrel::Device>(address, tcpPort == 8888 ? port : tcpPort);
        },
        clock);
    SettingsRecord settings = jvSettings("127.0.0.1", 0.0, 0.1, 0.1);
    setManual(settings);
    const Run run = runJV(model, settings);
    QCOMPARE(run.error, QString());
    QCOMPARE(oneshotVoltages(simulator.model().commandLog()), (QStringList{"0.0", "0.0", "0.1", "0.1"}));
    // At 0 V the lit cell generates, so the current is negative; this shows that real readings
    // came back over the socket.
    QVERIFY(run.result.sweep(SweepId{1, false})->current_density[0] < -0.02);
}

// Creates an application object without a display but with the event handling the worker test
// needs. The moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestJVModel)
#include "tst_jvmodel.moc"
