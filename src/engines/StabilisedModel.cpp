/*
 * Holds each chosen pixel in turn at a voltage, fixed or steered by a power point tracker, and
 * records time, voltage and current density. measurement reads the settings, opens the channel,
 * takes the sensor readout when switching is automated and then sets up, ranges and runs series
 * for each pixel. series writes into the caller's result as it goes, so a stop or an error leaves
 * the readings made so far. Tracking works in the cell's own sense of voltage; the sign for an
 * inverted cell is put on where a voltage goes to the instrument.
 */
#include "engines/StabilisedModel.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "engines/Metrics.h"
#include "engines/PowerPointTracker.h"
#include "engines/SweepEngine.h"

#include <cmath>

StabilisedModel::StabilisedModel(InstrumentLink::DeviceFactory factory, Clock &clock)
    : EngineCore(std::move(factory), clock)
{}

// The function returned holds this, so the model must outlive it.
Worker::Function StabilisedModel::runner()
{
    return [this](const SettingsRecord &settings, const EngineCallbacks &callbacks) {
        return QVariant::fromValue(measurement(settings, callbacks));
    };
}

std::optional<QString> StabilisedModel::updateSettings(const SettingsRecord &settings)
{
    if (const auto error = updateSystemAndDevice(settings))
        return error;
    const Settings::Stabilised stabilised = Settings::Stabilised::of(settings);
    // Carries the instrument's sign already, while m_tracking.voltage below keeps the cell's: for
    // an inverted cell 0.8 V gives -0.8 here and 0.8 there. Turning the sign of m_setVoltage again
    // later would undo it.
    m_setVoltage = m_inverted ? -stabilised.voltage : stabilised.voltage;
    // Minutes to seconds, as series compares it with the seconds since its start.
    m_duration = stabilised.duration * 60;
    m_interval = stabilised.interval;
    m_illumination = stabilised.illumination / 1000;
    m_tracking.on = stabilised.tracking;
    m_tracking.fromSweep = stabilised.mpp_from_sweep;
    m_tracking.sweepStart = stabilised.mpp_sweep_start;
    m_tracking.sweepEnd = stabilised.mpp_sweep_end;
    m_tracking.step = stabilised.mpp_step;
    m_tracking.settle = stabilised.mpp_settle;
    m_tracking.voltage = stabilised.voltage;
    if (!m_tracking.on)
        return std::nullopt;
    if (const auto problem = PowerPointTracker::termsProblem(m_tracking.step, m_tracking.settle, m_tracking.lowest(),
                                                             m_tracking.highest()))
        return problem;
    // Only a fixed start is held against the range here; with fromSweep the start is not known
    // until the pixel has been swept.
    if (!m_tracking.fromSweep &&
        (m_tracking.voltage < m_tracking.lowest() || m_tracking.voltage > m_tracking.highest()))
        return QStringLiteral("The tracking start, %1 V, lies outside the tracking range, %2 to %3 V")
            .arg(m_tracking.voltage)
            .arg(m_tracking.lowest())
            .arg(m_tracking.highest());
    return std::nullopt;
}

StabilisedResult StabilisedModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    // Before anything else, so that a stop left from an earlier run does not end this one at its
    // first check.
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    const InstrumentLink::RunScope channel(m_link); // one channel for the run, closed at its end
    StabilisedResult result;
    // The voltage a pixel is set up and ranged at. Tracking stays in its range from the first
    // command: at the point of it nearest short circuit, where the cell draws the most current.
    const double cellSetUp = m_tracking.on ? std::clamp(0.0, m_tracking.lowest(), m_tracking.highest()) : 0.0;
    // With a tracking range of 0.5 to 1.2 V the pixel is set up at 0.5 V, or -0.5 V when inverted;
    // with -0.1 to 1.2 V at 0 V. Without tracking it is the held voltage, whose sign is already
    // turned.
    const double setUp = m_tracking.on ? (m_inverted ? -cellSetUp : cellSetUp) : m_setVoltage;
    try {
        if (automated() && !communicate("Readout", callbacks, [&] { result.pd_temp = readout(callbacks); }))
            return result;
        for (int pixel : m_pixelList) {
            if (stopRequested()) {
                switchOff();
                return result;
            }
            // Told before the pixel is switched or set up, so a listener such as the journal's
            // recorder has its new series ready when the first reading comes.
            if (callbacks.next_callback)
                callbacks.next_callback(SweepId{pixel, false});
            if (!automated() && !waitForSwitch(pixel, callbacks.switch_callback)) {
                switchOff();
                return result;
            }
            if (!communicate("Pixel set-up", callbacks, [&] { initialiseDevice(pixel, setUp); }))
                return result;
            if (m_ranging.autoRanging()) {
                // A failed range search does not cost the run: the pixel is measured on the range
                // in force, and rangedReading can still move up from there.
                try {
                    m_ranging.resetRange(setUp);
                } catch (const std::exception &error) {
                    rootLog().warning(QStringLiteral("Range search failed, going on with range %1: %2")
                                          .arg(m_ranging.index())
                                          .arg(QString::fromUtf8(error.what())));
                }
            }
            emitMessage(callbacks, QStringLiteral("Measuring pixel %1").arg(pixel));
            // Only a stop ends the run here. A pixel without a reading or without power comes back
            // as Done, and the next one follows.
            if (series(pixel, result, callbacks) == SeriesEnd::Stopped) {
                switchOff();
                return result;
            }
            switchOff();
        }
        return result;
    } catch (const std::exception &error) {
        // Keep what was read: the worker shows the error, then hands over the partial record.
        switchOffQuietly();
        if (stopRequested()) // a stop that ended a wait on the instrument: a stop, not a failure
            return result;
        throw PartialResultError(error.what(), QVariant::fromValue(result));
    }
}

// Measures one pixel until its duration is over, it gives no reading or, when tracked, no power;
// those return Done. Stopped comes back with the output still on, so the caller must switch it
// off.
StabilisedModel::SeriesEnd StabilisedModel::series(int pixel, StabilisedResult &result,
                                                   const EngineCallbacks &callbacks)
{
    if (stopRequested())
        return SeriesEnd::Stopped;
    Clock &clock = m_link.clock();
    std::optional<PowerPointTracker> tracker;
    std::optional<MetricRecord> startSweep;
    Clock::time_point applied;
    if (m_tracking.on) {
        const auto start = trackingStart(pixel, callbacks);
        if (!start)
            return SeriesEnd::Stopped;
        startSweep = start->sweep;
        tracker.emplace(start->voltage, m_tracking.step, m_tracking.lowest(), m_tracking.highest());
        applyVoltage(tracker->voltage());
        applied = clock.now();
    }
    // Added only once the tracking start is known, so a stop during the start sweep leaves no
    // empty series behind. record refers into result.pixels, so nothing may be appended to that
    // list while the loop runs.
    result.pixels.append({pixel, StabilisedRecord()});
    StabilisedRecord &record = result.pixels.last().second;
    record.start_sweep = startSweep;
    GrowingSeries<double> times;
    GrowingSeries<double> voltages;
    GrowingSeries<double> densities;
    int powerless = 0; // tracked readings in a row without power

    const Clock::time_point t0 = clock.now();
    double elapsed = 0;
    double next = 0;
    // Tests the time of the last reading, not of the next, so one reading may fall beyond the end:
    // with 60 s and a reading every 7 s, the one at 56 s still lets the one at 63 s be taken.
    while (elapsed <= m_duration) {
        if (stopRequested())
            return SeriesEnd::Stopped;
        // Due times are never skipped: a late reading is followed at once by the next. A tracked
        // voltage is read no sooner than its settle time, so a cell whose state lags the voltage
        // shows the power of the voltage set, not of the way there.
        Clock::time_point due = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next));
        // The later of the two times counts. With a 1 s interval and a 3 s settle time the
        // readings come about 3 s apart, so the settle time sets the pace.
        if (tracker)
            due = std::max(due, applied + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(m_tracking.settle)));
        const std::chrono::duration<double> untilDue = due - clock.now();
        if (untilDue.count() > 0 && !waitUnlessStopped(untilDue))
            return SeriesEnd::Stopped;
        elapsed = clock.secondsSince(t0);
        const std::optional<Reading> reading =
            rangedReading([this](zentrel::Device &device) { return m_link.measure(device); });
        if (!reading) {
            emitMessage(
                callbacks,
                QStringLiteral("Pixel %1 gave no reading: its current is beyond %2; going on with the next pixel")
                    .arg(pixel)
                    .arg(m_ranging.autoRanging() ? QStringLiteral("the top range")
                                                 : QStringLiteral("range %1").arg(m_ranging.index())));
            return SeriesEnd::Done;
        }
        times.append(elapsed);
        voltages.append(reading->voltage);
        densities.append(reading->current_density);
        record.time = times.snapshot();
        record.voltage = voltages.snapshot();
        record.current_density = densities.snapshot();
        if (callbacks.data_callback)
            callbacks.data_callback(QVariant::fromValue(record));
        // With the series' first reading, so the journal keeps them with it.
        if (startSweep && times.size() == 1 && callbacks.metric_callback)
            callbacks.metric_callback(SweepId{pixel, false}, QVariant::fromValue(*startSweep));
        if (tracker) {
            const double power = reading->generated();
            // Counts readings in a row: a single one with enough power sets it back to 0, so a
            // brief dip does not end the tracking.
            powerless = power < kNoPower ? powerless + 1 : 0;
            if (powerless >= kNoPowerReadings) {
                emitMessage(
                    callbacks,
                    QStringLiteral(
                        "Pixel %1 gives no power: under %2 mW.cm<sup>-2</sup> for %3 readings, "
                        "the last %4 mW.cm<sup>-2</sup> at %5 V; its tracking stopped, going on with the next pixel")
                        .arg(pixel)
                        .arg(kNoPower * 1000)
                        .arg(kNoPowerReadings)
                        .arg(power * 1000, 0, 'g', 3)
                        .arg(reading->voltage, 0, 'f', 3));
                return SeriesEnd::Done;
            }
            // Ranged as a sweep step is, for the voltage that comes next.
            if (m_ranging.autoRanging() && m_ranging.autoRange(reading->current))
                emitMessage(callbacks, QStringLiteral("Current compliance reached"));
            // The tracker must see the power of the voltage just read before it is asked for the
            // next one. applied is then taken afresh, so the settle time runs from the new
            // voltage.
            tracker->observe(power);
            applyVoltage(tracker->voltage());
            applied = clock.now();
        }
        // Counted from t0 and not from the reading just made, so small delays do not add up over a
        // long run.
        next += m_interval;
    }
    return SeriesEnd::Done;
}

QString StabilisedModel::trackingTerms() const
{
    return QStringLiteral("in %1 mV steps, each read %2 s after it is set, within %3 to %4 V")
        .arg(m_tracking.step * 1000, 0, 'g', 4)
        .arg(m_tracking.settle, 0, 'g', 4)
        .arg(m_tracking.lowest(), 0, 'f', 3)
        .arg(m_tracking.highest(), 0, 'f', 3);
}

// Nothing is returned only for a stop; a start without sweep figures is a valid one. With
// fromSweep the pixel is swept first and tracking starts at the voltage of its greatest power,
// with the figures handed on for the record. A sweep without a single reading falls back on the
// voltage of the settings.
std::optional<StabilisedModel::TrackingStart> StabilisedModel::trackingStart(int pixel,
                                                                             const EngineCallbacks &callbacks)
{
    if (!m_tracking.fromSweep) {
        emitMessage(callbacks, QStringLiteral("Pixel %1: tracked from %2 V %3")
                                   .arg(pixel)
                                   .arg(m_tracking.voltage, 0, 'f', 3)
                                   .arg(trackingTerms()));
        return TrackingStart{m_tracking.voltage, std::nullopt};
    }
    std::vector<double> sweptVoltages;
    std::vector<double> densities;
    // The step takes its sign from the direction of the sweep: from 1.2 V to 0 V it is negative,
    // from 0 V to 1.2 V positive.
    for (const double voltage :
         SweepEngine::sweepVoltages(m_tracking.sweepStart, m_tracking.sweepEnd,
                                    std::copysign(kTrackingSweepStep, m_tracking.sweepEnd - m_tracking.sweepStart))) {
        if (stopRequested())
            return std::nullopt;
        const double set = m_inverted ? -voltage : voltage;
        const auto reading =
            rangedReading([this, set](zentrel::Device &device) { return m_link.oneshot(device, set); });
        if (!reading)
            continue; // beyond the top range: no power point there
        // The voltage read back is kept, not the one set, so the power point rests on measured
        // pairs. Both lists grow together and stay the same length.
        sweptVoltages.push_back(reading->voltage);
        densities.push_back(reading->current_density);
    }
    if (sweptVoltages.empty()) {
        emitMessage(callbacks, QStringLiteral("Pixel %1: its sweep gave no reading, tracked from %2 V %3")
                                   .arg(pixel)
                                   .arg(m_tracking.voltage, 0, 'f', 3)
                                   .arg(trackingTerms()));
        return TrackingStart{m_tracking.voltage, std::nullopt};
    }
    const MetricRecord figures = Metrics::calculateMetrics(sweptVoltages, densities, m_illumination);
    warnIfInverted(pixel, figures, m_illumination, callbacks);
    emitMessage(callbacks, QStringLiteral("Pixel %1: the sweep's maximum power point is at %2 V, tracked from there %3")
                               .arg(pixel)
                               .arg(figures.p_max_v, 0, 'f', 3)
                               .arg(trackingTerms()));
    return TrackingStart{figures.p_max_v, figures};
}

// Takes a voltage in the cell's sense, as the tracker gives it, and turns the sign for an inverted
// cell; a voltage already turned, such as m_setVoltage, must not be passed in.
void StabilisedModel::applyVoltage(double voltage)
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("voltage"), m_inverted ? -voltage : voltage);
}

// Repeats the command one range higher each time it gives nothing. The search ends with a reading,
// with changeRangeUp returning true, or at the first miss when the range is fixed; the last two
// return nothing, which callers take as a current beyond the range. A range raised here stays for
// the readings that follow.
std::optional<EngineCore::Reading> StabilisedModel::rangedReading(
    const std::function<std::optional<std::pair<double, double>>(zentrel::Device &)> &command)
{
    const auto device = m_link.open();
    for (;;) {
        if (const auto pair = command(*device))
            return cellReading(*pair);
        if (!m_ranging.autoRanging() || m_ranging.changeRangeUp(*device))
            return std::nullopt;
    }
}
