/*
 * Repeats a round of J-V sweeps on a schedule and, when an interval is set, biases the cells
 * between rounds at a fixed voltage or by tracking maximum power. measurement owns the schedule:
 * it runs a due cycle and otherwise sleeps or calls trackHold. runCycle sweeps, completes and
 * hands over the record, then applies a fixed hold. m_trackFrom carries start voltages from the
 * sweeps to the tracking; m_held carries its readings to the next record, or to a closing one.
 * After a failure on the link, reconnect tries to bring the instrument back.
 */
#include "engines/LifetimeModel.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "engines/DiodeFit.h"
#include "engines/EngineTiming.h"
#include "engines/Metrics.h"
#include "engines/PowerPointTracker.h"
#include "engines/StabilisedModel.h"
#include "instrument/Errors.h"
#include "instrument/SmartboardCommandsV1.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

LifetimeModel::LifetimeModel(InstrumentLink::DeviceFactory factory, Clock &clock)
    : SweepEngine(std::move(factory), clock, true)
{}

Worker::Function LifetimeModel::runner()
{
    // As the function keeps a bare pointer to this engine, the engine must outlive it. The bool it
    // wraps is true for a run that reached its end.
    return [this](const SettingsRecord &settings, const EngineCallbacks &callbacks) {
        return QVariant(measurement(settings, callbacks));
    };
}

std::optional<QString> LifetimeModel::updateSettings(const SettingsRecord &settings)
{
    if (const auto error = updateSweepSettings(settings))
        return error;
    const Settings::Lifetime lifetime = Settings::Lifetime::of(settings);
    // The settings give hours and minutes while the schedule counts seconds: 2 h becomes 7200 and
    // 30 min becomes 1800.
    m_duration = lifetime.duration * 3600;
    m_interval = lifetime.interval * 60;
    m_holdPoint = lifetime.hold_v;
    // A sweep may run downwards, so its ends are put in order: start 1.2 V and end 0 V give the
    // range 0 to 1.2 V. The terms are checked only for a tracked hold, so unsuitable ones do not
    // block a run that holds at a fixed point.
    m_tracking = {std::min(lifetime.mpp_sweep_start, lifetime.mpp_sweep_end),
                  std::max(lifetime.mpp_sweep_start, lifetime.mpp_sweep_end), lifetime.mpp_step, lifetime.mpp_settle};
    if (tracked())
        return PowerPointTracker::termsProblem(m_tracking.step, m_tracking.settle, m_tracking.lowest,
                                               m_tracking.highest);
    return std::nullopt;
}

QString LifetimeModel::holdText(double volts)
{
    // Rounding to three digits comes before the choice of notation, so the choice fits the text
    // shown: 99.96 rounds to 100, is no longer below 100 and becomes 1e+02, while 0.54321 stays
    // plain as 0.543. Zero is tested separately because its magnitude would fall below the plain
    // range.
    const double rounded = QString::number(volts, 'g', 3).toDouble();
    const double magnitude = std::fabs(rounded);
    if (rounded == 0 || (magnitude >= 1e-4 && magnitude < 100))
        return numberText(rounded);
    // Scientific, mantissa without trailing zeros: 1e+02, 1.23e-05.
    QString text = QString::number(rounded, 'e', 2);
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    return mantissa + text.mid(e);
}

double LifetimeModel::holdVoltage() const
{
    // No sweep gave a candidate (no pixel selected): hold at short circuit rather than send
    // the instrument a voltage that is not a number.
    if (m_holdCandidates.empty())
        return 0.0;
    // One voltage serves the whole selection, so the sweeps' candidates are averaged. With
    // hysteresis both directions count: 0.52 V forward and 0.56 V reverse give 0.54 V.
    return std::accumulate(m_holdCandidates.begin(), m_holdCandidates.end(), 0.0) / double(m_holdCandidates.size());
}

bool LifetimeModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    // Settings are checked before the try block: a refusal has sent nothing to the instrument, so
    // there is nothing to switch off.
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    const InstrumentLink::RunScope channel(m_link); // one channel for a cycle, closed at the run's end
    const DiodeFitQueue::RunScope fitting(m_fits);  // a cycle cut short leaves its fits behind
    Clock &clock = m_link.clock();
    const Clock::time_point start = clock.now();
    double next = 0;
    double elapsed = 0;
    int recorded = 0;   // cycles that reached the tab
    int lost = 0;       // cycles left out
    int lostInARow = 0; // since the last one recorded
    m_trackFrom.clear();
    m_held.clear();
    m_anyFigures = false;
    try {
        // A serial failure is shown in the tab ("Error communicating with system.") and switches off.
        if (!communicate("Run set-up", callbacks, [this] { initialiseSMU(); }))
            return false;
        if (stopRequested()) {
            switchOff();
            return false;
        }
        // The condition tests the time read in the previous pass, so a cycle due exactly at the
        // end still runs: 1 h with a 10 min interval gives cycles at 0, 10 and so on to 60 min,
        // seven in all if none is late. With an interval of 0, next stays 0 and cycles follow one
        // another without a wait.
        while (elapsed < m_duration) {
            if (stopRequested()) {
                handOverLastHold(start, callbacks);
                switchOff();
                return false;
            }
            elapsed = clock.secondsSince(start);
            // m_trackFrom is empty until a sweep has given a start voltage; trackHold relies on
            // this check, as it takes the first pixel without looking. Without a start voltage the
            // interval is slept through below.
            if (elapsed < next && tracked() && !m_trackFrom.empty()) {
                try {
                    trackHold(start, std::min(next, m_duration), callbacks);
                } catch (const zentrel::ChannelError &failure) {
                    switch (reconnect(failure, callbacks, QStringLiteral("Lost the instrument"))) {
                    // The next pass starts tracking again from the voltages of the last sweeps.
                    // Readings taken before the break stay in m_held and are added to.
                    case Reconnection::Restored: break;
                    case Reconnection::Stopped:
                        handOverLastHold(start, callbacks);
                        switchOffQuietly();
                        return false;
                    case Reconnection::GaveUp: throw;
                    }
                }
                continue;
            }
            if (elapsed < next) {
                // Not idle on an open channel for the interval: an instrument or a network may drop it.
                m_link.close();
                // Sleeps until the cycle is due or the run's time is up, whichever comes first; a stop
                // ends the wait at once, so nothing needs polling.
                waitUnlessStopped(std::chrono::duration<double>(std::min(next, m_duration) - elapsed));
                continue;
            }
            try {
                // False means a stop cut the cycle short. It is not counted, and the loop's next
                // pass sees the flag and ends the run.
                if (runCycle(start, next + m_interval, callbacks)) {
                    ++recorded;
                    lostInARow = 0;
                }
            } catch (const std::exception &failure) {
                // A lost link, or an answer that could not be read (a garbled line): either way the
                // cycle is left out and the channel made anew.
                const bool garbled = dynamic_cast<const zentrel::ValueError *>(&failure) != nullptr;
                if (!garbled && !dynamic_cast<const zentrel::ChannelError *>(&failure))
                    throw;
                ++lost;
                // Reconnecting does not reset this count; only a recorded cycle does. Each call of
                // reconnect starts its time limit afresh, so without the count an instrument that
                // takes the set-up but fails in the sweeps would keep the run going to its end
                // with nothing recorded.
                if (++lostInARow >= m_reconnect.lostCyclesLimit) {
                    emitMessage(callbacks, QStringLiteral("%1 cycles in a row were lost, the last with: %2")
                                               .arg(lostInARow)
                                               .arg(QString::fromUtf8(failure.what())));
                    throw std::runtime_error(
                        QStringLiteral("The instrument answers but fails every cycle (%1 in a row): "
                                       "the run ends")
                            .arg(lostInARow)
                            .toStdString());
                }
                if (garbled)
                    m_link.close(); // what is left of the answer goes with the channel
                switch (reconnect(failure, callbacks,
                                  garbled ? QStringLiteral("An answer could not be read")
                                          : QStringLiteral("Lost the instrument"))) {
                case Reconnection::Restored: break;
                case Reconnection::Stopped: switchOffQuietly(); return false;
                // The bare throw passes on the failure that cost the cycle, not the last failed
                // retry, to the outer handler, which switches off.
                case Reconnection::GaveUp: throw;
                }
            }
            // A lost cycle uses up its place in the schedule too: after the link is restored the
            // run goes on to the next due time and does not repeat it.
            next += m_interval; // the schedule goes on: a late cycle follows at once
        }
        handOverLastHold(start, callbacks);
        switchOff();
        // Reached only when the time ran out, not after a stop, so a run stopped before its first
        // record is not reported as an error.
        if (recorded == 0 && lost > 0) // files of headers only are no measurement
            throw std::runtime_error("The run recorded no cycle: every one was lost");
        if (recorded > 0 && !m_anyFigures) // an open contact, or a range that never reaches Voc
            throw std::runtime_error("No cycle gave figures: every sweep was left out (check the pixels' contacts "
                                     "and that the sweep reaches the open-circuit voltage)");
        return true;
    } catch (const std::exception &) {
        // Never leave a cell biased at the hold voltage for days after a failure.
        switchOffQuietly();
        if (stopRequested()) // a stop that ended a wait on the instrument: a stop, not a failure
            return false;
        throw;
    }
}

bool LifetimeModel::runCycle(Clock::time_point start, double nextDue, const EngineCallbacks &callbacks)
{
    m_holdCandidates.clear();
    std::optional<LifetimeReadout> stats;
    // m_holding must be read here, before it is cleared below: it tells the readout whether the
    // set-up or the last hold left the output on.
    if (automated())
        stats = m_readout.measureTempPD(start, m_interval == 0 || !m_holding);
    m_holding = false; // the sweeps switch the output off
    CycleRecord cycle =
        performJVSweep(start, stats ? DiodeFit::measuredCelsius({stats->temp}) : std::nullopt, callbacks);
    cycle.stats = stats;
    cycle.next_due = nextDue;
    // Taken from the same candidates that setHold uses further down, so the record names the
    // voltage that is then applied.
    if (m_interval != 0 && !tracked())
        cycle.hold_v = holdVoltage();
    cycle.hold_tracked = m_interval != 0 && tracked();
    // Leaving before m_held is touched matters: the unfinished cycle is discarded, but the
    // readings of the hold before it remain for handOverLastHold. A cycle that throws in its
    // sweeps likewise leaves them for the next record.
    if (stopRequested())
        return false;
    // With hysteresis the forward and the reverse sweep of a pixel both receive that pixel's
    // readings.
    for (auto &[id, sweep] : cycle.sweeps) {
        const auto held = m_held.find(id.pixel);
        if (held != m_held.end())
            sweep.hold_before = held->second;
    }
    m_held.clear();
    // The fits have to be in place before the callback, which is given the record as it stands at
    // that moment.
    for (const auto &[id, fit] : m_fits.takeAll()) {
        if (LifetimeSweep *sweep = cycle.sweep(id))
            sweep->diode_fit = fit;
    }
    // Once true it stays true for the run; measurement reads it at the end to tell a run without
    // usable figures from a good one.
    for (const auto &[id, sweep] : cycle.sweeps)
        m_anyFigures = m_anyFigures || (sweep.metrics && sweep.figures_found);
    if (callbacks.data_callback)
        callbacks.data_callback(QVariant::fromValue(cycle));
    if (m_interval == 0)
        return true;
    // Nothing is set on the instrument here: measurement calls trackHold when it finds the next
    // cycle not yet due.
    if (tracked()) {
        emitMessage(callbacks,
                    QStringLiteral("Tracking each pixel's maximum power point until the next cycle, in %1 mV steps, "
                                   "each read %2 s after it is set, within %3 to %4 V")
                        .arg(m_tracking.step * 1000, 0, 'g', 4)
                        .arg(m_tracking.settle, 0, 'g', 4)
                        .arg(m_tracking.lowest, 0, 'f', 3)
                        .arg(m_tracking.highest, 0, 'f', 3));
        return true;
    }
    setHold();
    // A stop may come while the hold settles; the message would then announce a hold that is about
    // to be switched off.
    if (!stopRequested())
        emitMessage(callbacks, QStringLiteral("Holding at %1 V").arg(holdText(holdVoltage())));
    return true;
}

namespace {

QString durationText(std::chrono::milliseconds duration)
{
    // Minutes are used from two minutes up: 90000 ms reads "90 s", 150000 ms reads "2.5 min".
    const double seconds = duration.count() / 1000.0;
    if (seconds >= 120)
        return QStringLiteral("%1 min").arg(seconds / 60, 0, 'g', 3);
    return QStringLiteral("%1 s").arg(seconds, 0, 'g', 3);
}

} // namespace

// Retries the set-up with growing pauses until it passes, a stop comes or the time limit is
// reached. Only a ChannelError is retried; another exception from the set-up leaves the loop and
// ends the run through the outer handler in measurement.
LifetimeModel::Reconnection LifetimeModel::reconnect(const std::exception &failure, const EngineCallbacks &callbacks,
                                                     const QString &what)
{
    Clock &clock = m_link.clock();
    rootLog().warning(QStringLiteral("Lifetime cycle failed on the link: ") + QString::fromUtf8(failure.what()));
    emitMessage(callbacks, QStringLiteral("%1 (%2): this cycle is left out; trying again for up to %3")
                               .arg(what, QString::fromUtf8(failure.what()), durationText(m_reconnect.giveUpAfter)));
    const Clock::time_point giveUp = clock.now() + m_reconnect.giveUpAfter;
    std::chrono::milliseconds pause = m_reconnect.firstPause;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - clock.now());
        if (left.count() <= 0) {
            emitMessage(callbacks, QStringLiteral("The instrument stayed unreachable for %1: the run ends")
                                       .arg(durationText(m_reconnect.giveUpAfter)));
            return Reconnection::GaveUp;
        }
        // Cutting the pause to the time left places the last attempt at the limit instead of
        // beyond it; if that fails too, the next pass finds no time left and gives up.
        const std::chrono::milliseconds wait = std::min(pause, left);
        emitMessage(callbacks, QStringLiteral("Trying again in %1").arg(durationText(wait)));
        if (!waitUnlessStopped(wait))
            return Reconnection::Stopped;
        try {
            initialiseSMU();
            emitMessage(callbacks, QStringLiteral("The instrument answers again: the run goes on"));
            return Reconnection::Restored;
        } catch (const zentrel::ChannelError &again) {
            rootLog().warning(QStringLiteral("Still no instrument: ") + QString::fromUtf8(again.what()));
        }
        // The pause doubles up to its ceiling: a first pause of 5 s with a ceiling of 30 s would
        // give 5, 10, 20, 30, 30 s.
        pause = std::min(pause * 2, m_reconnect.longestPause);
    }
}

// Serves both the start of a run and each retry in reconnect, which takes its passing without a
// ChannelError as the sign that the instrument is back. The range and osr are therefore sent again
// after a break. The lease covers the whole group, so a failure part-way drops the channel.
void LifetimeModel::initialiseSMU()
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), m_ranging.instrumentRange());
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("osr"), m_osr);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    EngineTiming::settle(*device, EngineTiming::kAfterEnable);
    m_holding = true;
}

CycleRecord LifetimeModel::performJVSweep(Clock::time_point start, std::optional<double> celsius,
                                          const EngineCallbacks &callbacks)
{
    CycleRecord cycle;
    m_fits.takeAll(); // a cycle lost part-way leaves its fits behind: none belong to this one
    // Empty curves first: the tab blanks its latest sweeps.
    for (const SweepId &id : m_sweeps) {
        if (callbacks.curve_callback)
            callbacks.curve_callback(id, QVariant::fromValue(LifetimeSweep()));
    }
    for (const SweepId &id : m_sweeps) {
        if (stopRequested()) {
            switchOff();
            // The cycle returned here is incomplete. runCycle tests the stop flag before using it,
            // so it does not reach the callback.
            return cycle;
        }
        if (!id.reverse)
            setUpPixel(id.pixel); // a failure leaves the whole cycle out

        LifetimeSweep sweep;
        sweep.time = m_link.clock().secondsSince(start);
        cycle.sweeps.append({id, sweep});
        // The entry is appended before the sweep and filled through this reference, which holds
        // because the list does not grow again until the next sweep.
        LifetimeSweep &record = cycle.sweeps.last().second;
        GrowingSeries<double> voltages;
        GrowingSeries<double> densities;
        const bool completed = stepSweep(
            id, voltages, densities,
            [&] {
                record.voltage = voltages.snapshot();
                record.current_density = densities.snapshot();
                if (callbacks.curve_callback)
                    callbacks.curve_callback(id, QVariant::fromValue(record));
            },
            callbacks);
        if (!completed) {
            switchOff();
            return cycle;
        }
        const MetricRecord metrics =
            Metrics::calculateMetrics(record.voltage.toVector(), record.current_density.toVector(), m_illumination);
        record.metrics = metrics;
        // The range comes from the recorded points, not the settings, and in either sweep
        // direction: points from 1.2 V down to 0 V give 0 and 1.2. The infinite start values make
        // the first point replace both.
        double lowest = std::numeric_limits<double>::infinity();
        double highest = -lowest;
        for (std::size_t p = 0; p < record.voltage.size(); ++p) {
            lowest = std::min(lowest, record.voltage[p]);
            highest = std::max(highest, record.voltage[p]);
        }
        record.figures_found = Metrics::figuresFound(metrics, m_illumination, lowest, highest);
        warnIfInverted(id.pixel, metrics, m_illumination, callbacks);
        startFit(id, record.voltage, record.current_density, celsius, callbacks);
        // A fixed hold point adds one candidate per sweep, to be averaged later; tracking keeps
        // one start voltage per pixel instead, since its pixels are held at voltages of their own.
        if (m_holdPoint == Settings::Lifetime::ShortCircuit)
            m_holdCandidates.push_back(0.0);
        else if (m_holdPoint == Settings::Lifetime::MaximumPower)
            m_holdCandidates.push_back(metrics.p_max_v);
        else if (m_holdPoint == Settings::Lifetime::OpenCircuit)
            m_holdCandidates.push_back(metrics.voc);
        else if (tracked())
            m_trackFrom[id.pixel] = metrics.p_max_v; // a reverse sweep, the later, has the last word
        // Between the two directions of one pixel the output stays on, as the reverse sweep skips
        // the set-up.
        if (!m_hysteresis || id.reverse)
            switchOff();
    }
    return cycle;
}

void LifetimeModel::setHold() { applyHold(holdVoltage(), m_pixelList); }

// Puts one voltage on the given pixels and leaves the output on. The voltage goes out before the
// output is enabled, so an output that was off comes on at the hold voltage, and the board is
// reset before the pixels are chosen.
void LifetimeModel::applyHold(double voltage, const QList<int> &pixels)
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), 1);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    // Callers pass the voltage in the cell's own sense; for an inverted cell 0.5 V is sent as -0.5
    // V.
    m_link.set(*device, QStringLiteral("voltage"), m_inverted ? -voltage : voltage);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        EngineTiming::settle(*device, EngineTiming::kAfterReset);
        SmartboardCommandsV1::setAllPixels(*device, pixels);
        EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    EngineTiming::settle(*device, EngineTiming::kAfterEnable);
    m_holding = true;
}

// Shares the one output among the pixels by turns: set the tracker's voltage, let it settle, read,
// and give the power back to the tracker, whose voltage may then differ on the next turn. Until is
// in seconds since the run's start. Returning at the due time or on a stop leaves the output on
// for the caller to deal with.
void LifetimeModel::trackHold(Clock::time_point start, double until, const EngineCallbacks &callbacks)
{
    Clock &clock = m_link.clock();
    const auto left = [&] { return until - clock.secondsSince(start); };
    struct Held
    {
        int pixel;
        PowerPointTracker tracker;
        int powerless = 0; // readings in a row without power
    };
    std::vector<Held> held;
    for (const auto &[pixel, from] : m_trackFrom)
        held.push_back({pixel, PowerPointTracker(from, m_tracking.step, m_tracking.lowest, m_tracking.highest)});
    // The first pixel is set up as a fixed hold is; the others then only take their turn.
    applyHold(held.front().tracker.voltage(), {held.front().pixel});
    const auto device = m_link.open();
    bool first = true;
    while (!held.empty()) {
        for (auto turn = held.begin(); turn != held.end();) {
            if (stopRequested() || left() <= 0)
                return;
            if (!first && automated() && held.size() > 1) {
                SmartboardCommandsV1::setPixel(*device, turn->pixel);
                EngineTiming::settle(*device, EngineTiming::kAfterSetting);
            }
            // On the very first turn applyHold has already sent this voltage.
            if (!first)
                m_link.set(*device, QStringLiteral("voltage"),
                           m_inverted ? -turn->tracker.voltage() : turn->tracker.voltage());
            first = false;
            // A voltage whose settle time outlasts the hold is not read: the cycle is due.
            if (m_tracking.settle >= left() || !waitUnlessStopped(std::chrono::duration<double>(m_tracking.settle)))
                return;
            const auto pair = m_link.measure(*device);
            // Nothing read (beyond the top range): no power to count on.
            const Reading reading = pair ? cellReading(*pair) : Reading{turn->tracker.voltage(), 0, 0};
            const double generated = reading.generated();
            // Readings without power are kept as well, so the record shows a pixel fading and not
            // just its good part. The entry is created at the pixel's first reading.
            m_held[turn->pixel].add(reading.voltage, generated);
            // Counts an unbroken series: one reading with power sets it back to 0, so a brief dip
            // does not end the tracking.
            turn->powerless = generated < StabilisedModel::kNoPower ? turn->powerless + 1 : 0;
            if (turn->powerless >= StabilisedModel::kNoPowerReadings) {
                emitMessage(callbacks,
                            QStringLiteral("Pixel %1 gives no power at its maximum power point: its tracking "
                                           "stopped until the next cycle")
                                .arg(turn->pixel));
                // erase returns the following pixel's position, so the loop must go on without
                // advancing, or that pixel would miss its turn.
                turn = held.erase(turn);
                continue;
            }
            turn->tracker.observe(generated);
            ++turn;
        }
    }
    // No pixel gives power: nothing is held; wait for the cycle as without a hold.
    switchOff();
    // Tells the next cycle's readout that no hold is in force. The wait below is kept from going
    // negative in case the due time has already passed.
    m_holding = false;
    waitUnlessStopped(std::chrono::duration<double>(std::max(0.0, left())));
}

// Readings normally travel with the cycle after their hold; when the run ends first, this sends
// them in a record marked as closing, with empty curves. Only trackHold adds readings, so after a
// fixed hold there is nothing to send.
void LifetimeModel::handOverLastHold(Clock::time_point start, const EngineCallbacks &callbacks)
{
    if (m_held.empty())
        return;
    CycleRecord closing;
    closing.closing = true;
    const double now = m_link.clock().secondsSince(start);
    // The closing record lists the same sweeps as a full cycle; a pixel without readings gets an
    // entry without hold_before.
    for (const SweepId &id : m_sweeps) {
        LifetimeSweep sweep;
        sweep.time = now;
        const auto held = m_held.find(id.pixel);
        if (held != m_held.end())
            sweep.hold_before = held->second;
        closing.sweeps.append({id, sweep});
    }
    // Cleared so that a second call would send nothing twice.
    m_held.clear();
    if (callbacks.data_callback)
        callbacks.data_callback(QVariant::fromValue(closing));
}
