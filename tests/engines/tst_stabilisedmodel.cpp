/*
 * Runs the stabilised measurement engine from start to finish against a simulated instrument and
 * checks what comes back. A test builds settings, hands them to the engine through one shared
 * runner that gathers results, messages and callbacks, then compares these with expected values,
 * and in places with the command log the instrument kept. Fixed-voltage runs come first, then
 * refused settings, then maximum power point tracking, with one test driving the tracker alone.
 * All but one of the engine tests run on model time, so readings fall at exact times; the stop
 * test needs the steady clock because it measures a real wait.
 */
#include "EngineOnModelTime.h"
#include "InProcessConnection.h"
#include "InstrumentWithoutBoard.h"

#include "core/SettingsTable.h"
#include "engines/Metrics.h"
#include "engines/PowerPointTracker.h"
#include "engines/StabilisedModel.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <thread>

namespace {

// All that one run leaves behind, gathered so that a test can check it after the engine has
// returned. Exceptions end up here as text, so a failed run is inspected like a good one.
struct Run
{
    // After a PartialResultError this holds the part measured before the error; after another
    // exception it stays default-constructed.
    StabilisedResult result;
    QStringList messages;
    QStringList next;
    // Pixels in the order the engine asked for them to be switched by hand.
    QList<int> switches;
    // Counts calls of the data callback; on a fixed-voltage run this equals the number of readings
    // in the series.
    int dataCount = 0;
    // Empty when the measurement returned normally, so comparing it with QString() asserts that
    // nothing was thrown.
    QString error;
};

// Starts from the settings table's initial values and overrides what the tests rely on. The
// duration is in minutes and the interval in seconds: 0.005 gives a run of 0.3 s. Tests set
// further keys on the returned record, and a later set replaces the value given here.
SettingsRecord stabilisedSettings(double minutes, double interval, const QVariantList &pixels)
{
    SettingsRecord s = SettingsTable::initialRecord(SettingsTable::Tab::Stabilised, "127.0.0.1", QDir::tempPath());
    s.set("STABILISED", "voltage", 0.5);
    s.set("STABILISED", "duration", minutes);
    s.set("STABILISED", "interval", interval);
    s.set("SYSTEM", "i_range", 1);
    // With no settle time a tracked run takes readings as fast as the model allows; the tests
    // about settling put their own value back.
    s.set("STABILISED", "mpp_settle", 0.0);
    s.set("DEVICE", "pixel_list", pixels);
    return s;
}

// Runs one measurement to its end on the calling thread and records every callback. The callbacks
// refer to the local run and to the model, so they are good only until this function returns.
// onData sees the record as it stands after each reading, which lets a test act in the middle of a
// run.
Run runStabilised(StabilisedModel &model, const SettingsRecord &settings,
                  std::function<void(const StabilisedRecord &)> onData = {})
{
    Run run;
    EngineCallbacks callbacks;
    callbacks.message_callback = [&run](const QString &t) { run.messages << t; };
    callbacks.next_callback = [&run](const SweepId &t) { run.next << t.text(); };
    callbacks.switch_callback = [&](int pixel) {
        run.switches << pixel;
        // Answers the prompt from within the callback, so a manually switched run carries on
        // without an operator.
        model.setSwitchClicked();
    };
    callbacks.data_callback = [&](const QVariant &v) {
        ++run.dataCount;
        if (onData)
            onData(v.value<StabilisedRecord>());
    };
    try {
        // Nothing thrown by the engine as a standard exception leaves this function; tests that
        // expect a refusal compare the text in error.
        run.result = model.measurement(settings, callbacks);
    } catch (const PartialResultError &error) {
        run.error = QString::fromUtf8(error.what());
        run.result = error.partial().value<StabilisedResult>();
    } catch (const std::exception &error) {
        run.error = QString::fromUtf8(error.what());
    }
    return run;
}

} // namespace

// Qt Test calls each private slot as a test of its own; a slot ending in _data runs first and
// supplies the rows for its namesake. Each test builds its own instrument and engine, so none
// depends on what another left behind.
class TestStabilisedModel : public QObject
{
    Q_OBJECT

private slots:
    void readingsAreDueOnTheInterval();
    void intervalZeroReadsBackToBack();
    void eachPixelRestartsItsClock();
    void invertedDevice();
    void stopWhileWaitingForADueTime();
    void manualPromptsBeforeEveryPixel();
    void readoutOnlyBeforeTheFirstPixel();
    void aPixelWithoutAReadingIsReportedAndTheNextMeasured_data();
    void aPixelWithoutAReadingIsReportedAndTheNextMeasured();
    void onlyTheChannelIsChecked();
    void trackingSettingsRefused_data();
    void trackingSettingsRefused();
    void trackerTurnsBackAtItsLimits();
    void trackingSettlesOnTheMaximumPowerPoint_data();
    void trackingSettlesOnTheMaximumPowerPoint();
    void trackingFollowsADriftingPoint();
    void anOpenPixelNeverDrivesTheVoltageOutOfRange_data();
    void anOpenPixelNeverDrivesTheVoltageOutOfRange();
    void reversedWiringIsNamed();
    void trackingReadsEachVoltageItsSettleTimeAfterSettingIt();
};

void TestStabilisedModel::readingsAreDueOnTheInterval()
{
    // 1.29 s at 0.2 s: each reading stamped at its due time, the series ending with the first
    // stamped later than the duration.
    EngineOnModelTime<StabilisedModel> bench{noBoard()};
    // 0.0215 min is 1.29 s. Readings fall due at 0, 0.2 and so on to 1.2 s, which makes seven, and
    // the eighth at 1.4 s is the first past the duration and closes the series.
    SettingsRecord settings = stabilisedSettings(0.0215, 0.2, {1});
    // Switching 1 selects changing pixels by hand, which is what a simulated instrument without a
    // board needs; the runner answers the prompts.
    settings.set("DEVICE", "switching", 1);
    const Run run = runStabilised(bench.engine, settings);
    QCOMPARE(run.error, QString());
    const std::vector<double> times = run.result.pixels.first().second.time.toVector();
    QCOMPARE(times.size(), size_t(8));
    for (size_t i = 0; i < times.size(); ++i)
        QVERIFY2(std::fabs(times[i] - 0.2 * i) < 1e-9, qPrintable(QString::number(times[i], 'g', 17)));
    QCOMPARE(run.dataCount, 8);
    QCOMPARE(run.messages, QStringList{"Measuring pixel 1"});
}

void TestStabilisedModel::intervalZeroReadsBackToBack()
{
    EngineOnModelTime<StabilisedModel> bench{noBoard()};
    StabilisedModel &model = bench.engine;
    // 0.005 min is 0.3 s, the limit the last two checks are made against.
    SettingsRecord settings = stabilisedSettings(0.005, 0.0, {1});
    settings.set("DEVICE", "switching", 1);
    const Run run = runStabilised(model, settings);
    const std::vector<double> times = run.result.pixels.first().second.time.toVector();
    QVERIFY(times.size() > 20);
    // The series ends with the first reading past the duration: the last must lie beyond 0.3 s and
    // the one before it must not, so there is exactly one late reading.
    QVERIFY(times.back() > 0.3);
    QVERIFY(times[times.size() - 2] <= 0.3);
}

void TestStabilisedModel::eachPixelRestartsItsClock()
{
    EngineOnModelTime<StabilisedModel> bench{};
    StabilisedModel &model = bench.engine;
    // Two pixels at 0.3 s each. Had the clock run on from the first pixel, the second would begin
    // beyond 0.3 s and fail the check for a start under 0.05 s.
    const Run run = runStabilised(model, stabilisedSettings(0.005, 0.1, {2, 5}));
    QCOMPARE(run.result.pixels.size(), 2);
    QCOMPARE(run.result.pixels[0].first, 2);
    QCOMPARE(run.result.pixels[1].first, 5);
    for (const auto &[pixel, record] : run.result.pixels) {
        QVERIFY(record.time[0] < 0.05);
        // The three columns are read by a common index, so they must be equally long.
        QCOMPARE(record.voltage.size(), record.time.size());
        QCOMPARE(record.current_density.size(), record.time.size());
        QVERIFY(record.current_density[0] < 0); // generating at 0.5 V
    }
    QCOMPARE(run.next, (QStringList{"2", "5"}));
}

void TestStabilisedModel::invertedDevice()
{
    sim::InstrumentOptions options = noBoard();
    // The simulated cell is wired backwards and the Inverted setting says so. The sign is turned
    // on the way out and again on the way back: the instrument is told -0.5 V while the record
    // shows 0.5 V and a negative, generating current, as for a cell the right way round.
    options.reversed = true;
    EngineOnModelTime<StabilisedModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.002, 0.05, {1});
    settings.set("DEVICE", "switching", 1);
    settings.set("DEVICE", "inverted", 1);
    const Run run = runStabilised(model, settings);
    QVERIFY(instrument.commandLog().contains("smu1 set voltage -0.5"));
    const StabilisedRecord &record = run.result.pixels.first().second;
    QCOMPARE(record.voltage[0], 0.5);
    QVERIFY(record.current_density[0] < -0.02);
}

void TestStabilisedModel::stopWhileWaitingForADueTime()
{
    // On the steady clock: what is measured is how soon a stop ends a real wait.
    sim::InstrumentModel instrument(noBoard());
    StabilisedModel model(sim::inProcessDevices(instrument));
    // One minute with a reading every 10 s: the first comes at once, and the stop arrives while
    // the engine waits for the second.
    SettingsRecord settings = stabilisedSettings(1.0, 10.0, {1});
    settings.set("DEVICE", "switching", 1);
    std::thread stopper;
    QElapsedTimer sinceStop;
    const Run run = runStabilised(model, settings, [&](const StabilisedRecord &) {
        // The callback may come again, and assigning to a thread that is still joinable would
        // terminate the program, so only the first call starts one.
        if (!stopper.joinable())
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Started before the stop is requested, so the time measured covers the whole of
                // the engine's reaction.
                sinceStop.start();
                model.setStop();
            });
    });
    const qint64 afterStop = sinceStop.elapsed();
    // Joined ahead of the checks: a failing check returns from the test, and destroying a joinable
    // thread terminates the program.
    stopper.join();
    // A second reading would mean that the engine waited out its 10 s instead of stopping.
    QCOMPARE(run.result.pixels.first().second.time.size(), size_t(1));
    // The wait ends at once; what remains is the switch-off's own waits (100 ms).
    QVERIFY2(afterStop < 1000, qPrintable(QString::number(afterStop)));
    // A stopped run must still leave the output off, with the voltage brought to 0 before the
    // output is disabled.
    QCOMPARE(instrument.commandLog().mid(instrument.commandLog().size() - 2),
             (QStringList{"smu1 set voltage 0", "smu1 set enabled False"}));
}

void TestStabilisedModel::manualPromptsBeforeEveryPixel()
{
    EngineOnModelTime<StabilisedModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.001, 0.0, {1, 2, 3});
    settings.set("DEVICE", "switching", 1);
    const Run run = runStabilised(model, settings);
    QCOMPARE(run.switches, (QList<int>{1, 2, 3}));
    // The photodiode and temperature readout goes through the board, so a manual run must neither
    // return one nor send any smartio command.
    QVERIFY(!run.result.pd_temp);
    QVERIFY(!instrument.commandLog().join(';').contains("smartio"));
}

void TestStabilisedModel::readoutOnlyBeforeTheFirstPixel()
{
    EngineOnModelTime<StabilisedModel> bench{};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    const Run run = runStabilised(model, stabilisedSettings(0.001, 0.0, {1, 2}));
    QVERIFY(run.result.pd_temp);
    QCOMPARE(run.result.pd_temp->pd.size(), 10);
    QCOMPARE(run.result.pd_temp->temp.size(), 10);
    // Ten light and ten temperature readings make 20. A readout repeated before pixel 2 would make
    // 40, and the pixels' own readings do not use this command.
    QCOMPARE(instrument.commandLog().count("smu1 measurei"), 20);
}

void TestStabilisedModel::aPixelWithoutAReadingIsReportedAndTheNextMeasured_data()
{
    // Mode 0 holds a fixed voltage and 1 tracks; range 0 means auto-ranging. The text in said is
    // matched as a part of the message, so a row may give only its beginning.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("range");
    QTest::addColumn<QString>("said");
    // A short circuit (1 ohm) on pixel 1: at 0.5 V no range holds its current.
    QTest::newRow("fixed voltage, auto-ranging")
        << 0 << 0 << "Pixel 1 gave no reading: its current is beyond the top range; going on with the next pixel";
    QTest::newRow("fixed voltage, range 1")
        << 0 << 1 << "Pixel 1 gave no reading: its current is beyond range 1; going on with the next pixel";
    // Tracked, the short gives no power anywhere in the range: its tracking stops.
    QTest::newRow("tracked") << 1 << 0 << "Pixel 1 gives no power: under 0.001 mW.cm<sup>-2</sup> for 10 readings";
}

void TestStabilisedModel::aPixelWithoutAReadingIsReportedAndTheNextMeasured()
{
    QFETCH(int, mode);
    QFETCH(int, range);
    QFETCH(QString, said);
    sim::InstrumentOptions options;
    // 1 ohm at 0.5 V draws 0.5 A, while pixel 2 stays an ordinary cell that shows whether the run
    // recovers.
    options.shortPixel = 1;
    EngineOnModelTime<StabilisedModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.02, 0.0, {1, 2});
    settings.set("SYSTEM", "i_range", range);
    settings.set("STABILISED", "mode", mode);
    const Run run = runStabilised(model, settings);
    QCOMPARE(run.error, QString());
    // Exactly one message: the failure must be reported, and not again for each further attempt.
    QVERIFY2(run.messages.filter(said).size() == 1, qPrintable(run.messages.join("\n")));
    QCOMPARE(run.next, (QStringList{"1", "2"}));
    // The failed pixel keeps its entry in the result, so pixel 2 is found at index 1.
    QCOMPARE(run.result.pixels.size(), 2);
    QCOMPARE(run.result.pixels[1].first, 2);
    QVERIFY(run.result.pixels[1].second.time.size() > 5);
    // Switched off after each pixel, the failed one too.
    QCOMPARE(instrument.commandLog().count("smu1 set enabled False"), 2);
}

void TestStabilisedModel::onlyTheChannelIsChecked()
{
    EngineOnModelTime<StabilisedModel> bench{};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.01, 0.0, {1});
    settings.set("SYSTEM", "smu_no", 3);
    QCOMPARE(runStabilised(model, settings).error, QString("No SMU selected"));
    // An empty log shows that the refusal comes before any command is sent, so the instrument is
    // left as it was.
    QCOMPARE(instrument.commandLog(), QStringList());
}

void TestStabilisedModel::trackingSettingsRefused_data()
{
    // Each row spoils one setting. The initial range runs from 0 to 1.2 V, so an end of 0 V
    // collapses it to a single voltage and a start of 1.5 V falls outside it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("no step") << "mpp_step" << 0.0 << "The tracking step must be more than 0 V";
    QTest::newRow("negative settle") << "mpp_settle" << -1.0 << "The tracking settle time cannot be negative";
    QTest::newRow("a range of one voltage")
        << "mpp_sweep_end" << 0.0 << "The tracking range needs two different voltages";
    QTest::newRow("a start outside the range")
        << "voltage" << 1.5 << "The tracking start, 1.5 V, lies outside the tracking range, 0 to 1.2 V";
}

void TestStabilisedModel::trackingSettingsRefused()
{
    QFETCH(QString, key);
    QFETCH(double, value);
    QFETCH(QString, error);
    EngineOnModelTime<StabilisedModel> bench{};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.01, 0.0, {1});
    settings.set("STABILISED", "mode", 1);
    // Without the sweep the tracker starts from the voltage setting, which is what makes a start
    // outside the range possible.
    settings.set("STABILISED", "mpp_from_sweep", 0);
    // Set last, so that the row's value replaces whatever was put there before, such as the 0.5 V
    // from the helper.
    settings.set("STABILISED", key, value);
    QCOMPARE(runStabilised(model, settings).error, error);
    QCOMPARE(instrument.commandLog(), QStringList());
}

void TestStabilisedModel::trackerTurnsBackAtItsLimits()
{
    // Power that always grows would push it on for ever; the limits turn it back.
    PowerPointTracker tracker(0.5, 0.1, 0.0, 0.8);
    QList<double> voltages;
    for (int i = 0; i < 12; ++i) {
        tracker.observe(double(i));
        // Repeated steps of 0.1 pick up floating-point error, so the voltage is rounded to a tenth
        // before the exact comparison.
        voltages << std::round(tracker.voltage() * 10) / 10;
    }
    QCOMPARE(voltages, (QList<double>{0.6, 0.7, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0, 0.1}));
    QCOMPARE(PowerPointTracker(2.0, 0.005, 0.0, 1.2).voltage(), 1.2); // a start beyond the range
}

void TestStabilisedModel::trackingSettlesOnTheMaximumPowerPoint_data()
{
    QTest::addColumn<bool>("fromSweep");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("lagSeconds");
    QTest::addColumn<double>("settle");
    QTest::addColumn<double>("tolerance"); // of the maximum power
    QTest::addColumn<double>("reach");     // V from the maximum power point, once settled
    QTest::newRow("from the sweep") << true << false << 0.005 << 0.0 << 0.002 << 1e-3 << 0.01;
    QTest::newRow("from 0.3 V") << false << false << 0.005 << 0.0 << 0.002 << 1e-3 << 0.01;
    QTest::newRow("from the sweep, 1 mV steps") << true << false << 0.001 << 0.0 << 0.002 << 1e-3 << 0.002;
    QTest::newRow("inverted device") << true << true << 0.005 << 0.0 << 0.002 << 1e-3 << 0.01;
    // Read as soon as set, a lagging cell shows more power below its maximum and walks the
    // tracker away from it. The default settle time, 2 s, holds a cell that lags by 1 s within
    // 1 % of its maximum; both scaled down by 50 here, which the lag's dynamics do not tell apart.
    const double defaultSettle = SettingsTable::find("STABILISED", "mpp_settle")->initial.toDouble();
    QTest::newRow("lagging cell, default settle time")
        << true << false << 0.005 << 0.02 << defaultSettle * 0.02 << 1e-2 << 0.025;
}
// Perturb and observe settles into a dance of three voltages around the maximum power point, the
// middle one the step nearest to it; the power there is the cell's maximum less a second-order
// term: for this cell P'' is about -1 W/cm2/V2, so 1.5 steps of 5 mV away costs under 1e-4 of the
// power. The means are held to a step and to 0.1 %; a lagging cell, read its settle time after
// each step, to 1 %.
void TestStabilisedModel::trackingSettlesOnTheMaximumPowerPoint()
{
    QFETCH(bool, fromSweep);
    QFETCH(bool, inverted);
    QFETCH(double, step);
    QFETCH(double, lagSeconds);
    QFETCH(double, settle);
    QFETCH(double, tolerance);
    QFETCH(double, reach);
    sim::InstrumentOptions options = noBoard();
    options.reversed = inverted;
    options.hysteresisSeconds = lagSeconds;
    EngineOnModelTime<StabilisedModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    // The lagging cell needs the longer run: with 0.04 s per reading, 1.2 s would give about 30
    // readings and miss the 50 asked for below, while 3 s gives about 75.
    SettingsRecord settings = stabilisedSettings(lagSeconds > 0 ? 0.05 : 0.02, 0.0, {1});
    settings.set("STABILISED", "mpp_settle", settle);
    settings.set("DEVICE", "switching", 1);
    settings.set("DEVICE", "inverted", inverted ? 1 : 0);
    settings.set("STABILISED", "mode", 1);
    settings.set("STABILISED", "mpp_from_sweep", fromSweep ? 1 : 0);
    // Counts only when the tracker does not start from the sweep; it lies far from the maximum, so
    // the tracker has to climb there.
    settings.set("STABILISED", "voltage", 0.3);
    settings.set("STABILISED", "mpp_step", step);
    const Run run = runStabilised(model, settings);
    QCOMPARE(run.error, QString());
    // The simulator's own maximum for pixel 1 is the reference, so no cell parameters are repeated
    // here.
    const auto [vmp, pmax] = instrument.maximumPowerPoint(1);
    if (fromSweep) { // the sweep's grid point nearest the maximum
        // The message follows the one announcing the pixel, hence index 1; value() gives an empty
        // string if it is absent, and the match then fails instead of reading past the end.
        const QRegularExpressionMatch found =
            QRegularExpression("^Pixel 1: the sweep's maximum power point is at ([0-9.]+) V, tracked from there in "
                               "[0-9]+ mV steps, each read [0-9.]+ s after it is set, within 0.000 to 1.200 V$")
                .match(run.messages.value(1));
        QVERIFY2(found.hasMatch(), qPrintable(run.messages.join("; ")));
        // The grid point nearest the maximum is at most half a sweep step away; 1 mV is allowed on
        // top.
        QVERIFY(std::fabs(found.captured(1).toDouble() - vmp) <= StabilisedModel::kTrackingSweepStep / 2 + 1e-3);
    }
    const StabilisedRecord &record = run.result.pixels.first().second;
    const std::size_t count = record.time.size();
    QVERIFY2(count > 50, qPrintable(QString::number(count)));
    double meanVoltage = 0;
    // Only the second half is judged, which leaves the first half for the approach.
    const std::size_t settled = count / 2; // 0.3 V to 0.72 V is 84 steps of 5 mV, a quarter of the readings
    for (std::size_t i = settled; i < count; ++i) {
        QVERIFY2(std::fabs(record.voltage[i] - vmp) <= reach, qPrintable(QString::number(record.voltage[i])));
        meanVoltage += record.voltage[i] / double(count - settled);
    }
    // Swings to either side largely cancel in the mean, so it is held to half the reach: one step
    // of 5 mV where the reach is 10 mV.
    QVERIFY2(std::fabs(meanVoltage - vmp) <= reach / 2, qPrintable(QString("%1 against %2").arg(meanVoltage).arg(vmp)));
    const auto output = Metrics::stabilisedOutput(record, 0.1, 1.0);
    QVERIFY(output);
    qInfo("%.5f of the maximum power, mean voltage %.4f V against %.4f V", output->power / pmax, meanVoltage, vmp);
    QVERIFY2(std::fabs(output->power - pmax) <= tolerance * pmax,
             qPrintable(QString("%1 against %2").arg(output->power).arg(pmax)));
    // The efficiency is a percentage of the 0.1 passed in above: an output of 0.02 gives 20.
    QCOMPARE(output->pce, 100 * output->power / 0.1);
}

void TestStabilisedModel::trackingFollowsADriftingPoint()
{
    sim::InstrumentOptions options = noBoard();
    options.mppDriftSeconds = 6; // 50 mV either way: at most 0.05 V/s of model time
    EngineOnModelTime<StabilisedModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    // Steps of 5 mV at 200 a second can cover 1 V/s, about twenty times the fastest drift, so
    // falling behind would point to the tracking and not to its speed.
    SettingsRecord settings = stabilisedSettings(0.07, 0.005, {1}); // 4.2 s, 200 steps a second: 1 V/s
    settings.set("DEVICE", "switching", 1);
    settings.set("STABILISED", "mode", 1);
    settings.set("STABILISED", "mpp_step", 0.005);
    // Beyond any voltage in play, so the first sample replaces both extremes.
    double lowest = 10, highest = -10, worst = 0;
    const Run run = runStabilised(model, settings, [&](const StabilisedRecord &record) {
        const std::size_t count = record.time.size();
        // Compares every tenth reading, and only from 0.5 s on, once the tracker has had time to
        // arrive.
        if (count % 10 != 0 || record.time.back() < 0.5)
            return;
        // Asked for during the run because the point moves with model time; afterwards it would no
        // longer belong to this reading.
        const double vmp = instrument.maximumPowerPoint(1).first;
        lowest = std::min(lowest, vmp);
        highest = std::max(highest, vmp);
        worst = std::max(worst, std::fabs(record.voltage[count - 1] - vmp));
    });
    QCOMPARE(run.error, QString());
    // Makes sure the point did move, or a tracker standing still could pass. With no samples at
    // all the difference is -20, so that fails here too.
    QVERIFY2(highest - lowest > 0.08, qPrintable(QString("the point moved %1 V").arg(highest - lowest)));
    // A step behind at most, and the step it dances.
    QVERIFY2(worst <= 0.0125, qPrintable(QString("%1 V from the point").arg(worst)));
}

void TestStabilisedModel::anOpenPixelNeverDrivesTheVoltageOutOfRange_data()
{
    QTest::addColumn<bool>("fromSweep");
    QTest::addColumn<bool>("inverted");
    // The lower end of the tracking range on the cell's side; the upper end is 0.8 V in every row.
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("voltage"); // the panel's Voltage, unused by a sweep's start
    QTest::newRow("from the sweep") << true << false << 0.0 << 0.3;
    QTest::newRow("from 0.3 V") << false << false << 0.0 << 0.3;
    QTest::newRow("from 0.3 V, inverted device") << false << true << 0.0 << 0.3;
    // Neither the Voltage field (1 V) nor 0 V is in the range: set-up and ranging stay in it too.
    QTest::newRow("from the sweep, a range clear of 0 V and of the Voltage") << true << false << 0.2 << 1.0;
    QTest::newRow("the same, inverted device") << true << true << 0.2 << 1.0;
}

// An open contact gives no power anywhere: perturb and observe never sees it fall and once climbed
// a step a reading without end. Every voltage the instrument is given stays in the range.
void TestStabilisedModel::anOpenPixelNeverDrivesTheVoltageOutOfRange()
{
    QFETCH(bool, fromSweep);
    QFETCH(bool, inverted);
    QFETCH(double, lowest);
    QFETCH(double, voltage);
    sim::InstrumentOptions options;
    // Pixel 1 is open and pixel 2 is an ordinary cell, so the run also shows that the next pixel
    // is still tracked.
    options.openPixel = 1;
    options.reversed = inverted;
    EngineOnModelTime<StabilisedModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.01, 0.0, {1, 2});
    settings.set("STABILISED", "mode", 1);
    settings.set("STABILISED", "mpp_from_sweep", fromSweep ? 1 : 0);
    settings.set("STABILISED", "voltage", voltage);
    settings.set("STABILISED", "mpp_sweep_start", lowest);
    settings.set("STABILISED", "mpp_sweep_end", 0.8);
    settings.set("STABILISED", "mpp_step", 0.05); // the limits reached within the readings it takes
    settings.set("DEVICE", "inverted", inverted ? 1 : 0);
    const Run run = runStabilised(model, settings);
    QCOMPARE(run.error, QString());
    // Both commands put a voltage on the output, so both must be checked; the captured text is
    // that voltage.
    const QRegularExpression applied("^smu1 (?:set voltage|oneshot) (\\S+)$");
    int voltages = 0;
    const QStringList log = instrument.commandLog();
    // From the first pixel on: the readout before it holds the light sensor, not a cell, at 0 V.
    const int firstPixel = int(log.indexOf(QRegularExpression("^smartio set value port 0 [1-9]")));
    // indexOf gives -1 when no pixel was selected. Asking for more than 0 also requires that
    // something, the readout, came before the selection.
    QVERIFY(firstPixel > 0);
    for (int i = firstPixel; i < log.size(); ++i) {
        const QString &command = log[i];
        const QRegularExpressionMatch match = applied.match(command);
        // A voltage of 0 is passed over only when the disable command follows directly. Any other
        // 0 V is checked, and fails in the rows whose range begins at 0.2 V.
        if (!match.hasMatch() || (command == "smu1 set voltage 0" && log.value(i + 1) == "smu1 set enabled False"))
            continue; // the switch-off, not a voltage across the cell
        // Turns the instrument's sign back to the cell's: with an inverted device, -0.3 V sent is
        // 0.3 V across the cell.
        const double cell = (inverted ? -1 : 1) * match.captured(1).toDouble();
        QVERIFY2(cell >= lowest - 1e-12 && cell <= 0.8 + 1e-12, qPrintable(command));
        ++voltages;
    }
    // Guards against a loop that matched nothing and so checked nothing.
    QVERIFY(voltages > 20);
    const QStringList stopped =
        run.messages.filter("Pixel 1 gives no power: under 0.001 mW.cm<sup>-2</sup> for 10 readings, the last 0 "
                            "mW.cm<sup>-2</sup> at ");
    QVERIFY2(stopped.size() == 1 && stopped[0].endsWith("; its tracking stopped, going on with the next pixel"),
             qPrintable(run.messages.join("\n")));
    // The readings that led to the stop stay in the record, and tracking ends on the last of them
    // with none taken after it.
    QCOMPARE(run.result.pixels.first().second.time.size(), size_t(StabilisedModel::kNoPowerReadings));
    QCOMPARE(run.result.pixels.size(), 2);
    QVERIFY(run.result.pixels[1].second.time.size() > 20); // pixel 2 tracked to the end
}

void TestStabilisedModel::reversedWiringIsNamed()
{
    sim::InstrumentOptions options = noBoard();
    options.reversed = true; // and the Inverted setting left off
    EngineOnModelTime<StabilisedModel> bench{options};
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.005, 0.0, {1});
    settings.set("DEVICE", "switching", 1);
    settings.set("STABILISED", "mode", 1);
    const Run run = runStabilised(model, settings);
    // The wiring is named to the user, but the run still goes on and returns a series, which the
    // loop below reads.
    QVERIFY2(run.messages.contains("Pixel 1 looks inverted: check the wiring or the Inverted setting"),
             qPrintable(run.messages.join("\n")));
    for (const double voltage : run.result.pixels.first().second.voltage.toVector())
        QVERIFY(voltage >= -1e-9); // never tracked into the reversed cell's own maximum
}

void TestStabilisedModel::trackingReadsEachVoltageItsSettleTimeAfterSettingIt()
{
    EngineOnModelTime<StabilisedModel> bench{noBoard()};
    StabilisedModel &model = bench.engine;
    SettingsRecord settings = stabilisedSettings(0.005, 0.0, {1}); // 0.3 s
    settings.set("DEVICE", "switching", 1);
    settings.set("STABILISED", "mode", 1);
    settings.set("STABILISED", "mpp_from_sweep", 0);
    settings.set("STABILISED", "voltage", 0.6);
    settings.set("STABILISED", "mpp_settle", 0.05);
    const Run run = runStabilised(model, settings);
    const std::vector<double> times = run.result.pixels.first().second.time.toVector();
    // At least 0.05 s apart, at most seven readings fit from 0 to 0.3 s, and one more past the end
    // closes the series, hence the limit of 8.
    QVERIFY2(times.size() >= 3 && times.size() <= 8,
             qPrintable(QString::number(times.size()))); // back to back would be hundreds
    // Starts from the second reading, since each is measured against the one before. The gap may
    // be longer than the settle time but never shorter.
    for (std::size_t i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] >= 0.05, qPrintable(QString::number(times[i] - times[i - 1])));
    QVERIFY(run.messages.contains(
        "Pixel 1: tracked from 0.600 V in 5 mV steps, each read 0.05 s after it is set, within 0.000 to 1.200 V"));
}

// Supplies main() with a core application and no GUI, so the tests run without a display. The moc
// output included after it is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestStabilisedModel)
#include "tst_stabilisedmodel.moc"
