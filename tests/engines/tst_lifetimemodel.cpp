/*
 * Drives the lifetime engine against a simulated instrument and checks what comes out: the
 * reported cycles, the messages, the error text and the exact commands the instrument logged. A
 * test builds its settings with lifetimeSettings(), passes them to runLifetime(), which wires the
 * engine's callbacks to one Run record, and then compares that record and the command log. The
 * optional hook of runLifetime() is called from inside those callbacks, so a test can stop the
 * engine or change the instrument's faults at a chosen point of the run. Tests built on
 * EngineOnModelTime use a bench of their own, so no state passes between them; the test of a stop
 * during a wait runs on the steady clock instead.
 */
#include "EngineOnModelTime.h"
#include "InProcessConnection.h"
#include "InstrumentWithoutBoard.h"

#include "core/Settings.h"
#include "core/SettingsTable.h"
#include "engines/LifetimeModel.h"
#include "instrument/Errors.h"

#include <QtTest>

#include <algorithm>
#include <thread>

namespace {

// Filled while the engine runs and shown to the hook half-filled, so the hook can tell from the
// counts how far the run has come. When measurement() throws, completed keeps its false and error
// holds the text; after a stop, completed is false and error can be empty.
struct Run
{
    std::vector<CycleRecord> cycles;
    QStringList messages;
    // Counts curve callbacks, not curves: a cycle's blanking call counts as well as each of its
    // points.
    int liveCurves = 0;
    bool completed = false;
    QString error;
};

// Takes the duration in hours but the interval in minutes. The sweep from 0 to 1 V in 0.1 V steps
// gives the 11 points that other tests count on. hold is 0 for short circuit, 1 for maximum power,
// 2 for open circuit, or the tracked setting. switching 1 goes with the bench without a board;
// tests that use the board set it to 0.
SettingsRecord lifetimeSettings(double hours, double minutes, int hold)
{
    // Starting from the table's own initial record leaves the fields not set below at their
    // initial values.
    SettingsRecord s = SettingsTable::initialRecord(SettingsTable::Tab::Lifetime, "127.0.0.1", QDir::tempPath());
    s.set("JV", "start_v", 0.0);
    s.set("JV", "end_v", 1.0);
    s.set("JV", "inc_v", 0.1);
    s.set("LIFETIME", "duration", hours);
    s.set("LIFETIME", "interval", minutes);
    s.set("LIFETIME", "hold_v", hold);
    s.set("SYSTEM", "i_range", 1);
    s.set("DEVICE", "switching", 1);
    s.set("DEVICE", "pixel_list", QVariantList{1});
    return s;
}

// The callbacks refer to run and onEvent in this frame, so they must not be called after it
// returns. Each one updates run first and calls the hook second: a hook that looks for the first
// cycle already finds it in run.cycles.
Run runLifetime(LifetimeModel &model, const SettingsRecord &settings, std::function<void(const Run &)> onEvent = {})
{
    Run run;
    EngineCallbacks callbacks;
    callbacks.message_callback = [&](const QString &t) {
        run.messages << t;
        if (onEvent)
            onEvent(run);
    };
    callbacks.curve_callback = [&](const SweepId &, const QVariant &) {
        ++run.liveCurves;
        if (onEvent)
            onEvent(run);
    };
    callbacks.data_callback = [&](const QVariant &v) {
        // QVariant gives a default-built record when it holds another type, so a wrong payload
        // would still add a cycle here; the tests therefore look into the records as well as
        // counting them.
        run.cycles.push_back(v.value<CycleRecord>());
        if (onEvent)
            onEvent(run);
    };
    // An engine error becomes text that a test can compare. Errors that do not derive from
    // std::exception pass through.
    try {
        run.completed = model.measurement(settings, callbacks);
    } catch (const std::exception &error) {
        run.error = QString::fromUtf8(error.what());
    }
    return run;
}

// A list shorter than n comes back whole, because mid() takes the negative start as the beginning;
// the comparison then fails on the content instead of reading out of range.
QStringList tail(const QStringList &list, int n) { return list.mid(list.size() - n); }

} // namespace

// QtTest runs each private slot as a test, and a slot with the suffix _data fills the table of
// rows for the slot it is named after, which then runs once per row.
class TestLifetimeModel : public QObject
{
    Q_OBJECT

private slots:
    void holdText_data();
    void holdText();
    void settingsErrorsEndInAFullStop();
    void durationZeroRunsNoCycle();
    void intervalZeroRunsBackToBackWithoutHold();
    void holdPoints_data();
    void holdPoints();
    void noPixelHoldsAtShortCircuit();
    void invertedHold();
    void stopWhileWaiting();
    void stopDuringACycleDropsIt();
    void automatedCyclesCarryTheReadout();
    void failureSwitchesOff();
    void garbledAnswerCostsOneCycle();
    void aRunWithoutFiguresFails();
    void droppedLinkCostsOneCycle();
    void unreachableInstrumentEndsTheRun();
    void anInstrumentFailingEveryCycleEndsTheRun();
    void readsWithTheOutputOn_data();
    void readsWithTheOutputOn();
    void setUpFailureIsShown();
    void trackedHoldFollowsEachPixelsMaximumPowerPoint();
    void trackedHoldTermsAreChecked();
};

// The text has at most three significant digits, and a whole number keeps one decimal: 1 gives
// "1.0". The exponent form already begins at 100, so 100 gives "1e+02" and 123.4 gives "1.23e+02".
void TestLifetimeModel::holdText_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.6512") << 0.6512 << "0.651";
    QTest::newRow("0.65") << 0.65 << "0.65";
    QTest::newRow("1") << 1.0 << "1.0";
    QTest::newRow("0") << 0.0 << "0.0";
    QTest::newRow("-0.6") << -0.6 << "-0.6";
    QTest::newRow("tiny") << 1e-05 << "1e-05";
    QTest::newRow("hundred") << 100.0 << "1e+02";
    QTest::newRow("large") << 123.4 << "1.23e+02";
}

void TestLifetimeModel::holdText()
{
    QFETCH(double, volts);
    QFETCH(QString, text);
    QCOMPARE(LifetimeModel::holdText(volts), text);
}

void TestLifetimeModel::settingsErrorsEndInAFullStop()
{
    EngineOnModelTime<LifetimeModel> bench{};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.001, 0, 1);
    settings.set("JV", "inc_v", 0.0);
    QCOMPARE(runLifetime(model, settings).error, QString("Voltage increment cannot be zero."));
    settings = lifetimeSettings(0.001, 0, 1);
    settings.set("JV", "end_v", 0.0);
    QCOMPARE(runLifetime(model, settings).error, QString("Start and end voltage cannot be equal."));
    // The end voltage is still equal to the start voltage here, so getting the SMU error shows
    // that the SMU is checked before the sweep.
    settings.set("SYSTEM", "smu_no", 2);
    QCOMPARE(runLifetime(model, settings).error, QString("No SMU selected"));
    // All three runs share one instrument. An empty log shows that the settings are refused before
    // any command goes out.
    QCOMPARE(instrument.commandLog(), QStringList());
}

void TestLifetimeModel::durationZeroRunsNoCycle()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    const Run run = runLifetime(model, lifetimeSettings(0.0, 0.0, 1));
    QVERIFY(run.completed);
    QVERIFY(run.cycles.empty());
    // Even without a cycle the output is set up and switched off again. The first three commands
    // are the set-up, the 3 that the fault tests below add into dropAfter; the last two are the
    // switch-off that other tests look for at the end of the log.
    QCOMPARE(instrument.commandLog(), (QStringList{"smu1 set range 1", "smu1 set osr 6", "smu1 set enabled 1",
                                                   "smu1 set voltage 0", "smu1 set enabled False"}));
}

void TestLifetimeModel::intervalZeroRunsBackToBackWithoutHold()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    LifetimeModel &model = bench.engine;
    const Run run = runLifetime(model, lifetimeSettings(0.0008, 0.0, 1)); // 2.88 s
    QVERIFY(run.cycles.size() >= 2);
    // A cycle's sweep begins after its 1.15 s pixel set-up; all but the last cycle began before 2.88 s.
    for (size_t i = 0; i + 1 < run.cycles.size(); ++i)
        QVERIFY(run.cycles[i].sweeps.first().second.time - 1.15 < 2.88);
    // Guards against cycles that all carry the same time: the last sweep must have begun later
    // than the first.
    QVERIFY(run.cycles.back().sweeps.first().second.time > run.cycles.front().sweeps.first().second.time);
    QVERIFY(!run.messages.join(';').contains("Holding"));
    // Without a board there is no readout, so the record's stats stay empty.
    QVERIFY(!run.cycles.front().stats);
    const LifetimeSweep &sweep = run.cycles.front().sweeps.first().second;
    // 0 to 1.0 V in 0.1 V steps, both ends included: 11 points.
    QCOMPARE(sweep.voltage.size(), size_t(11));
    QVERIFY(sweep.metrics && sweep.metrics->pce > 10);
    // Each cycle first blanks the live curve, then sends it point by point.
    QCOMPARE(run.liveCurves, int(run.cycles.size()) * (1 + 11));
}

void TestLifetimeModel::holdPoints_data()
{
    QTest::addColumn<int>("hold");
    QTest::addColumn<double>("expected");
    QTest::newRow("short circuit") << 0 << 0.0;
    QTest::newRow("maximum power") << 1 << 0.7; // the sweep's best point in 0.1 V steps
    // Lies between two sweep points, 0.9 and 1.0 V, so this hold voltage has to be worked out from
    // the curve and cannot be one of its measured voltages.
    QTest::newRow("open circuit") << 2 << 0.916;
}

void TestLifetimeModel::holdPoints()
{
    QFETCH(int, hold);
    QFETCH(double, expected);
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    // 0.0004 h is 1.44 s, while the next cycle would be due only after 60 s, so there is exactly
    // one cycle and one hold message.
    const Run run = runLifetime(model, lifetimeSettings(0.0004, 1.0, hold)); // one cycle, then the hold
    QCOMPARE(run.cycles.size(), size_t(1));
    QCOMPARE(run.messages.size(), 1);
    QVERIFY(run.messages.first().startsWith("Holding at "));
    // Cuts the 11 characters of "Holding at " from the front and " V" from the end: "Holding at
    // 0.7 V" leaves 0.7.
    const double held = run.messages.first().mid(11).chopped(2).toDouble();
    QVERIFY2(std::fabs(held - expected) < 0.01, qPrintable(run.messages.first()));
    const QStringList log = instrument.commandLog();
    // The set-up sends the same range command, so the last occurrence is the hold's. The voltage
    // must come before the output is enabled, or the cell would be switched on at whatever voltage
    // was set before. value() gives an empty string past the end, so a missing command fails the
    // comparison.
    const int hold_at = log.lastIndexOf("smu1 set range 1");
    QVERIFY(log.value(hold_at + 1).startsWith("smu1 set voltage "));
    QCOMPARE(log.value(hold_at + 2), QString("smu1 set enabled 1"));
}

void TestLifetimeModel::noPixelHoldsAtShortCircuit()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.0004, 1.0, 1);
    // With no pixel there is no sweep and so no maximum power point to hold at, although the
    // settings ask for one; the hold falls back to 0 V.
    settings.set("DEVICE", "pixel_list", QVariantList{});
    const Run run = runLifetime(model, settings);
    QCOMPARE(run.messages, QStringList{"Holding at 0.0 V"});
    // The hold writes "0.0" where the switch-off writes "0", so this entry cannot come from the
    // switch-off.
    QVERIFY(instrument.commandLog().contains("smu1 set voltage 0.0"));
}

void TestLifetimeModel::invertedHold()
{
    sim::InstrumentOptions options = noBoard();
    options.reversed = true;
    EngineOnModelTime<LifetimeModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.0004, 1.0, 1);
    // The setting has to agree with the reversed instrument. The sign is turned only on the way to
    // the instrument: the message speaks of 0.7 V as the cell sees it, the command carries -0.7.
    settings.set("DEVICE", "inverted", 1);
    const Run run = runLifetime(model, settings);
    QCOMPARE(run.messages, QStringList{"Holding at 0.7 V"});
    QVERIFY(instrument.commandLog().contains("smu1 set voltage -0.7"));
}

void TestLifetimeModel::stopWhileWaiting()
{
    // On the steady clock: what is measured is how soon a stop ends a real wait.
    sim::InstrumentModel instrument(noBoard());
    LifetimeModel model(sim::inProcessDevices(instrument));
    std::thread stopper;
    QElapsedTimer sinceStop;
    // One hour with a cycle a minute: once the first cycle is in, the engine has most of a minute
    // to wait, so a stop noticed only at the next cycle would far exceed the 1000 ms allowed
    // below.
    const Run run = runLifetime(model, lifetimeSettings(1.0, 1.0, 1), [&](const Run &r) {
        // The hook runs again on later events. Assigning to a thread that is still joinable ends
        // the program, so the stopper is started once only.
        if (!r.cycles.empty() && !stopper.joinable())
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the hold
                // Started before setStop(), because the run may return, and the timer be read, as
                // soon as the stop is set.
                sinceStop.start();
                model.setStop();
            });
    });
    // Read before the join so that the time taken to end the thread is not counted.
    const qint64 afterStop = sinceStop.elapsed();
    stopper.join();
    QVERIFY(!run.completed);
    QCOMPARE(run.cycles.size(), size_t(1));
    QVERIFY2(afterStop < 1000, qPrintable(QString::number(afterStop)));
    QCOMPARE(tail(instrument.commandLog(), 2), (QStringList{"smu1 set voltage 0", "smu1 set enabled False"}));
}

void TestLifetimeModel::stopDuringACycleDropsIt()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    const Run run = runLifetime(model, lifetimeSettings(1.0, 0.0, 1), [&](const Run &r) {
        // The first call blanks the curve, so the fifth brings the fourth of the sweep's 11
        // points: the stop falls in the middle of a sweep. The half-measured cycle must not be
        // handed over, yet the output must still be switched off.
        if (r.liveCurves == 5)
            model.setStop();
    });
    QVERIFY(!run.completed);
    QVERIFY(run.cycles.empty());
    QCOMPARE(tail(instrument.commandLog(), 2), (QStringList{"smu1 set voltage 0", "smu1 set enabled False"}));
}

void TestLifetimeModel::automatedCyclesCarryTheReadout()
{
    sim::InstrumentOptions options;
    options.celsius = 26.85;
    EngineOnModelTime<LifetimeModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.0005, 1.0, 1);
    settings.set("DEVICE", "switching", 0);
    // On the board's port pixel 1 is the value 1 and pixel 2 the value 2, so holding both together
    // writes 1 + 2 = 3, which the last check looks for.
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2});
    settings.set("JV", "hysteresis", 1);
    const Run run = runLifetime(model, settings);
    QCOMPARE(run.cycles.size(), size_t(1));
    const CycleRecord &cycle = run.cycles.front();
    QVERIFY(cycle.stats);
    QVERIFY(cycle.stats->time > 1.0);
    QVERIFY(std::fabs(cycle.stats->temp - 26.85) < 1e-9);
    QStringList keys;
    for (const auto &entry : cycle.sweeps)
        keys << entry.first.text();
    // Hysteresis adds a reverse sweep to each pixel. The order matters: both sweeps of one pixel
    // come before the next pixel.
    QCOMPARE(keys, (QStringList{"1", "1 Reverse", "2", "2 Reverse"}));
    // All pixels held together.
    QVERIFY(instrument.commandLog().contains("smartio set value port 0 3"));
}

void TestLifetimeModel::failureSwitchesOff()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    // The first figure is the wait before the first new try and the last is how long the
    // instrument may stay unreachable. The number of lost cycles allowed in a row is left at its
    // default, the 5 in the error text below.
    model.setReconnectPolicy({std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::seconds(5)});
    // Once the first cycle is in, every answer turns unreadable: each cycle is lost, and five in a
    // row end the run.
    const Run run = runLifetime(model, lifetimeSettings(1.0, 0.0, 1), [&instrument](const Run &progress) {
        // Stays true for the rest of the run, since no second cycle arrives, so the fault is
        // simply set again at each event.
        if (progress.cycles.size() == 1) {
            sim::Faults faults;
            faults.garbage = true;
            instrument.setFaults(faults);
        }
    });
    QCOMPARE(run.cycles.size(), size_t(1));
    QCOMPARE(run.error, QString("The instrument answers but fails every cycle (5 in a row): the run ends"));
    QVERIFY2(run.messages.join('\n').contains("An answer could not be read (Unreadable answer to oneshot"),
             qPrintable(run.messages.join('\n')));
    // Only the answers are spoilt: the commands still reach the log, so the switch-off can be
    // checked even with an unreadable instrument.
    QCOMPARE(tail(instrument.commandLog(), 2), (QStringList{"smu1 set voltage 0", "smu1 set enabled False"}));
}

// Two garbled answers in one cycle cost that cycle, not the run.
void TestLifetimeModel::garbledAnswerCostsOneCycle()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    model.setReconnectPolicy({std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::seconds(5)});
    bool garbled = false;
    // 7.2 s back to back: room for cycles after the one lost, however busy the machine.
    const Run run = runLifetime(model, lifetimeSettings(0.002, 0.0, 1), [&](const Run &progress) {
        // The flag lets the fault be set once. Without it the first branch would set it again
        // while one cycle is in, and the branch that clears it would not be reached.
        if (!garbled && progress.cycles.size() == 1) {
            garbled = true;
            sim::Faults faults;
            faults.garbage = true;
            instrument.setFaults(faults);
        } else if (!progress.messages.isEmpty() && progress.messages.last().startsWith("An answer could not be read")) {
            // The message is the sign that the engine has met the fault; clearing it any earlier
            // might leave the cycle unharmed.
            instrument.setFaults(sim::Faults());
        }
    });
    QCOMPARE(run.error, QString());
    QVERIFY(run.completed);
    QVERIFY(garbled);
    const QString said = run.messages.join('\n');
    QVERIFY2(said.contains("An answer could not be read (Unreadable answer to oneshot"), qPrintable(said));
    QVERIFY(said.contains("The instrument answers again: the run goes on"));
    // The cycle before the fault and at least one after it.
    QVERIFY(run.cycles.size() >= 2);
}

void TestLifetimeModel::droppedLinkCostsOneCycle()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    model.setReconnectPolicy(
        {std::chrono::milliseconds(300), std::chrono::milliseconds(600), std::chrono::seconds(20)});
    sim::Faults faults;
    // The set-up takes 3 and a whole cycle 28, so 3 + 28 + 10 = 41 falls in the second cycle,
    // after one good cycle has been handed over.
    faults.dropAfter = 3 + 28 + 10; // set-up, the first cycle, then into the second cycle's sweep
    // Longer than the first wait of 0.3 s and far below the limit of 20 s, so the engine has to
    // keep trying but must not give up.
    faults.downMs = 1500;           // a replugged cable
    instrument.setFaults(faults);
    const Run run = runLifetime(model, lifetimeSettings(0.002, 0.0, 1)); // 7.2 s, back to back
    QCOMPARE(run.error, QString());
    QVERIFY(run.completed);
    const QString said = run.messages.join('\n');
    QVERIFY2(said.contains("Lost the instrument (The in-process instrument dropped the link): this cycle is left "
                           "out; trying again for up to 20 s"),
             qPrintable(said));
    QVERIFY(said.contains("Trying again in 0.3 s"));
    QVERIFY(said.contains("The instrument answers again: the run goes on"));
    // The cycle cut by the drop is not handed over; the ones after it are, complete.
    QVERIFY(run.cycles.size() >= 3);
    for (const CycleRecord &cycle : run.cycles)
        QCOMPARE(cycle.sweeps.first().second.voltage.size(), size_t(11));
    // The second record belongs to a cycle begun after the outage. Time runs on while the link is
    // down, so the two sweeps lie further apart than the 1.5 s it lasted.
    QVERIFY(run.cycles[1].sweeps.first().second.time - run.cycles[0].sweeps.first().second.time > 1.5);
}

// Sweeps that never reach the open-circuit voltage give no figures: the run's cycles are handed
// over, each left out, and the run ends failed rather than finished.
void TestLifetimeModel::aRunWithoutFiguresFails()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.0005, 0.0, 1);
    // Far below the open-circuit voltage of about 0.916 V, so the current does not change sign
    // within the sweep and no figures can be found.
    settings.set("JV", "end_v", 0.3);
    const Run run = runLifetime(model, settings);
    QVERIFY(!run.cycles.empty());
    for (const CycleRecord &cycle : run.cycles)
        QVERIFY(!cycle.sweeps.first().second.figures_found);
    QCOMPARE(run.error, QString("No cycle gave figures: every sweep was left out (check the pixels' contacts and that "
                                "the sweep reaches the open-circuit voltage)"));
    QCOMPARE(tail(instrument.commandLog(), 1), QStringList{"smu1 set enabled False"});
}

void TestLifetimeModel::unreachableInstrumentEndsTheRun()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    model.setReconnectPolicy({std::chrono::milliseconds(200), std::chrono::milliseconds(400), std::chrono::seconds(1)});
    sim::Faults faults;
    // 3 for the set-up and 10 into the first cycle, which takes 28: the link drops before any
    // cycle is complete.
    faults.dropAfter = 3 + 10;
    faults.downMs = 60000; // gone for good
    instrument.setFaults(faults);
    QElapsedTimer timer;
    timer.start();
    const Run run = runLifetime(model, lifetimeSettings(1.0, 0.0, 1));
    // Real time, not the bench's: the run is set for an hour, so this also catches an engine that
    // keeps trying.
    QVERIFY(timer.elapsed() < 10000);
    // The error is the cause, the dropped link; that the engine gave up after 1 s is told in a
    // message instead.
    QCOMPARE(run.error, QString("The in-process instrument dropped the link"));
    QVERIFY(run.messages.contains("The instrument stayed unreachable for 1 s: the run ends"));
    QVERIFY(run.cycles.empty());
}

// An instrument that answers the set-up but goes silent in every cycle: the run does not go on
// for its whole time reporting nothing; it ends once lostCyclesLimit cycles in a row are lost.
void TestLifetimeModel::anInstrumentFailingEveryCycleEndsTheRun()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    LifetimeModel::ReconnectPolicy policy{std::chrono::milliseconds(50), std::chrono::milliseconds(50),
                                          std::chrono::seconds(20)};
    // Below the default of 5. The unreachable limit of 20 s stays out of play, because the link
    // comes back after each drop; what ends the run is the count of lost cycles.
    policy.lostCyclesLimit = 3;
    model.setReconnectPolicy(policy);
    sim::Faults faults;
    faults.dropAfter = 3 + 20; // set-up, then into the first cycle's sweep
    instrument.setFaults(faults);
    QElapsedTimer timer;
    timer.start();
    int restored = 0;
    const Run run = runLifetime(model, lifetimeSettings(0.005, 0.0, 1), [&](const Run &sofar) { // 18 s at most
        // The hook is called for curves and other messages too. Comparing the number of recoveries
        // with those already handled sets the fault again once per recovery, not at each event.
        const int answers = int(sofar.messages.count("The instrument answers again: the run goes on"));
        if (answers > restored) {
            restored = answers;
            instrument.setFaults(faults); // and fails the next cycle the same way
        }
    });
    QVERIFY2(timer.elapsed() < 20000, qPrintable(run.error + "\n" + run.messages.join("\n")));
    QVERIFY2(run.error == "The instrument answers but fails every cycle (3 in a row): the run ends",
             qPrintable(run.error + "\n" + run.messages.join("\n")));
    // The error names the limit reached; the cause of the last loss is in this message.
    QVERIFY(run.messages.contains(
        "3 cycles in a row were lost, the last with: The in-process instrument dropped the link"));
    QVERIFY(run.cycles.empty());
    QCOMPARE(tail(instrument.commandLog(), 2), (QStringList{"smu1 set voltage 0", "smu1 set enabled False"}));
}

void TestLifetimeModel::readsWithTheOutputOn_data()
{
    // The 0.02 min of the second row is an interval of 1.2 s, which leaves time for a hold between
    // cycles; the first row's interval of 0 leaves none.
    QTest::addColumn<double>("suns");
    QTest::addColumn<double>("minutes");
    QTest::addColumn<int>("hold");
    QTest::newRow("back to back, no hold between") << 1.0 << 0.0 << 1;
    // In the dark no pixel gives power: the tracking stops and switches the output off.
    QTest::newRow("after a tracked hold that found no power")
        << 0.0 << 0.02 << int(Settings::Lifetime::TrackedMaximumPower);
}

// Each cycle's readout finds the output on, as the board needs it, never the 0 A and -273.15 C of
// an output left off.
void TestLifetimeModel::readsWithTheOutputOn()
{
    QFETCH(double, suns);
    QFETCH(double, minutes);
    QFETCH(int, hold);
    sim::InstrumentOptions options;
    options.celsius = 26.85;
    options.suns = suns;
    EngineOnModelTime<LifetimeModel> bench{options};
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(1.0, minutes, hold);
    settings.set("DEVICE", "switching", 0);
    // The engine is told the same light as the model gives: 1 sun is 100, darkness 0.
    settings.set("JV", "illumination", suns * 100);
    settings.set("LIFETIME", "mpp_settle", 0.0);
    // Stopped once a second cycle has read, however long the cycles took.
    const Run run = runLifetime(model, settings, [&model](const Run &r) {
        // The record of a final hold is marked closing and is no cycle, so it does not count
        // towards the two. The first cycle alone would prove nothing, as it has no earlier hold or
        // sweep that could have left the output off.
        if (std::count_if(r.cycles.begin(), r.cycles.end(), [](const CycleRecord &c) { return !c.closing; }) >= 2)
            model.setStop();
    });
    // The run is ended by a stop, so completed would be false even when all went well; an empty
    // error is what tells success.
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY(std::count_if(run.cycles.begin(), run.cycles.end(), [](const CycleRecord &c) { return !c.closing; }) >= 2);
    for (const CycleRecord &cycle : run.cycles) {
        if (cycle.closing)
            continue;
        QVERIFY(cycle.stats);
        QVERIFY2(std::fabs(cycle.stats->temp - 26.85) < 1e-9, qPrintable(QString::number(cycle.stats->temp)));
        // In the dark a reading of zero can be right, so only the lit row demands a non-zero one.
        if (suns > 0)
            QVERIFY(cycle.stats->pd != 0.0);
    }
}

void TestLifetimeModel::setUpFailureIsShown()
{
    // The factory throws on opening the device, so the engine never has an instrument. The user
    // gets one fixed sentence, without the exception's own text, and no attempts to reconnect are
    // announced.
    LifetimeModel model([](const QString &, int) -> std::unique_ptr<zentrel::Device> {
        throw zentrel::SerialError("Cannot open serial port COM3: no such port");
    });
    const Run run = runLifetime(model, lifetimeSettings(1.0, 0.0, 1));
    QVERIFY(!run.completed);
    QCOMPARE(run.messages, QStringList{"Error communicating with system."});
}

// Two ageing cells held in turns at their tracked maximum power points: each hold's mean voltage
// lies within two steps of where its cell's maximum power point was during the hold, though that
// point moves by more than two steps over the two; the hold after the last cycle, up to the run's
// end, is handed over as a closing record.
void TestLifetimeModel::trackedHoldFollowsEachPixelsMaximumPowerPoint()
{
    sim::InstrumentOptions options;
    options.degradationPerHour = 0.25;
    // The run's 43.2 s become 43.2 x 600 = 25920 s, or 7.2 hours of ageing, enough for the maximum
    // power point to move by a measurable amount.
    options.timeScale = 600; // ten model minutes a second
    EngineOnModelTime<LifetimeModel> bench{options};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    // Cycles at 0, 15 and 30 s, each about 9 s of readout and sweeps, then about 5 s of hold; the
    // run ends at 43.2 s, in the third hold.
    SettingsRecord settings = lifetimeSettings(0.012, 0.25, Settings::Lifetime::TrackedMaximumPower);
    settings.set("DEVICE", "switching", 0);
    settings.set("DEVICE", "pixel_list", QVariantList{1, 2});
    settings.set("JV", "inc_v", 0.01); // the tracking starts within 5 mV of the sweep's maximum
    settings.set("JV", "end_v", 1.0);
    settings.set("LIFETIME", "mpp_step", 0.005);
    settings.set("LIFETIME", "mpp_settle", 0.02);
    // The model's age as each hold begins (its message) and ends (the next cycle's first curve, a
    // little later: the readout comes first; or the closing record).
    std::vector<double> holdStarts, holdEnds;
    int curvesBefore = 0;
    const Run run = runLifetime(model, settings, [&](const Run &r) {
        // Counts on one message per hold and no others: a further message would be taken for the
        // start of a hold and shift the indices used below.
        if (r.messages.size() > int(holdStarts.size())) {
            holdStarts.push_back(instrument.hoursElapsed());
            // A count above this one means that the next cycle has begun to draw, which ends the
            // hold.
            curvesBefore = r.liveCurves;
        } else if (holdEnds.size() < holdStarts.size() && (r.liveCurves > curvesBefore || r.cycles.back().closing)) {
            holdEnds.push_back(instrument.hoursElapsed());
        }
    });
    QVERIFY2(run.completed, qPrintable(run.error));
    // Three cycles, at 0, 15 and 30 s, and the closing record of the last hold.
    QCOMPARE(run.cycles.size(), size_t(4));
    QVERIFY(run.messages.contains("Tracking each pixel's maximum power point until the next cycle, in 5 mV steps, "
                                  "each read 0.02 s after it is set, within 0.000 to 1.200 V"));
    QVERIFY(!run.cycles[0].sweeps[0].second.hold_before);
    // A tracked hold has no single voltage, so the record carries the flag and leaves hold_v
    // empty.
    QVERIFY(run.cycles[0].hold_tracked && !run.cycles[0].hold_v);
    QVERIFY(run.cycles[3].closing);
    // A record describes the hold before it, so record k belongs to holdStarts[k - 1] and
    // holdEnds[k - 1]: record 1 tells of the hold after the cycle at 0 s. Record 0 has none before
    // it and is skipped.
    for (std::size_t k = 1; k < run.cycles.size(); ++k) {
        QCOMPARE(run.cycles[k].sweeps.size(), 2);
        for (const auto &[id, sweep] : run.cycles[k].sweeps) {
            QVERIFY(sweep.hold_before);
            const HoldRecord &hold = *sweep.hold_before;
            QVERIFY2(hold.readings >= 10, qPrintable(QString::number(hold.readings)));
            QVERIFY(hold.least <= hold.power && hold.power <= hold.greatest);
            if (run.cycles[k].closing)
                continue; // the cell is near its end by then: its point moves faster than any tracking
            const auto [startVoltage, startPower] = instrument.maximumPowerPoint(id.pixel, holdStarts[k - 1]);
            const auto [endVoltage, endPower] = instrument.maximumPowerPoint(id.pixel, holdEnds[k - 1]);
            // The allowance of 0.01 V is two tracking steps of 5 mV, on either side of the range
            // the point covered during the hold.
            QVERIFY2(hold.voltage > std::min(startVoltage, endVoltage) - 0.01 &&
                         hold.voltage < std::max(startVoltage, endVoltage) + 0.01,
                     qPrintable(QString("pixel %1, hold %2: %3 V against %4 to %5 V")
                                    .arg(id.pixel)
                                    .arg(k)
                                    .arg(hold.voltage)
                                    .arg(startVoltage)
                                    .arg(endVoltage)));
            // The lower bound allows 3 % for stepping around the maximum. The upper one has no
            // allowance, since a mean over the hold cannot beat the best power the cell had.
            QVERIFY2(hold.power > 0.97 * std::min(startPower, endPower) && hold.power < std::max(startPower, endPower),
                     qPrintable(QString("%1 against %2 to %3 W/cm2").arg(hold.power).arg(startPower).arg(endPower)));
        }
    }
    // Taken from the start of the first hold to the end of the second. If the point moved by less
    // than the 0.01 V allowed above, a voltage that was never adjusted could pass as tracking.
    const double moved =
        instrument.maximumPowerPoint(1, holdEnds[1]).first - instrument.maximumPowerPoint(1, holdStarts[0]).first;
    QVERIFY2(std::fabs(moved) > 0.01, qPrintable(QString::number(moved)));
    // The pixels took turns on the board.
    const QStringList log = instrument.commandLog();
    // Values 1 and 2 select one pixel each. More than ten of both shows repeated switching, which
    // the three cycles' sweeps alone would not explain.
    QVERIFY(log.count("smartio set value port 0 1") > 10 && log.count("smartio set value port 0 2") > 10);
}

void TestLifetimeModel::trackedHoldTermsAreChecked()
{
    EngineOnModelTime<LifetimeModel> bench{noBoard()};
    sim::InstrumentModel &instrument = bench.instrument;
    LifetimeModel &model = bench.engine;
    SettingsRecord settings = lifetimeSettings(0.01, 0.1, Settings::Lifetime::TrackedMaximumPower);
    // The tracking range starts at 0 V, so an end of 0 V leaves it empty. The empty log below
    // shows that this is refused before the set-up.
    settings.set("LIFETIME", "mpp_sweep_end", 0.0);
    const Run run = runLifetime(model, settings);
    QCOMPARE(run.error, QString("The tracking range needs two different voltages"));
    QVERIFY(instrument.commandLog().isEmpty());
}

// Runs the tests on a QCoreApplication, with no display needed. The moc file is included because
// the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestLifetimeModel)
#include "tst_lifetimemodel.moc"
