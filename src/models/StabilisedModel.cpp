/*
 * Records the output of one pixel after another over time, at a fixed voltage or while following
 * the maximum power point. measurement() connects and ranges a pixel, then series() reads it at
 * regular due times. When tracking, trackingStart() finds the first voltage, a PowerPointTracker
 * derives the next from each reading, and applyVoltage() sends it. Tracking works in the cell's
 * polarity: the sign for an inverted cell is turned where a voltage is sent and again in
 * reading().
 */
#include "models/StabilisedModel.h"

#include "models/PowerPointTracker.h"
#include "models/SweepEngine.h"
#include "zentrel/Errors.h"

#include <cmath>

#include <iostream>

StabilisedModel::StabilisedModel(InstrumentLink::DeviceFactory factory) : EngineCore(std::move(factory)) {}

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
    const QString section = QStringLiteral("STABILISED");
    m_setVoltage = settings.toDouble(section, QStringLiteral("voltage"));
    if (m_inverted)
        m_setVoltage = -m_setVoltage;
    // Given in minutes and used in seconds, so 5 becomes 300; the interval is in seconds already.
    m_duration = settings.toDouble(section, QStringLiteral("duration")) * 60;
    m_interval = settings.toDouble(section, QStringLiteral("interval"));
    m_tracking.on = settings.toInt(section, QStringLiteral("mode")) == 1;
    m_tracking.fromSweep = settings.toInt(section, QStringLiteral("mpp_from_sweep"), 1) == 1;
    m_tracking.sweepStart = settings.toDouble(section, QStringLiteral("mpp_sweep_start"), 0.0);
    m_tracking.sweepEnd = settings.toDouble(section, QStringLiteral("mpp_sweep_end"), 1.2);
    m_tracking.step = settings.toDouble(section, QStringLiteral("mpp_step"), 0.005);
    // The same setting as m_setVoltage but without the inversion, because applyVoltage() turns the
    // sign itself. Negating it here too would bias an inverted cell the wrong way.
    m_tracking.voltage = settings.toDouble(section, QStringLiteral("voltage"));
    // Written as a negated comparison so that a step that is not a number is refused as well. With
    // a step of 0 the tracker would never move.
    if (m_tracking.on && !(m_tracking.step > 0))
        return QStringLiteral("The tracking step must be more than 0 V");
    return std::nullopt;
}

// A stop, or a failure that communicate() has reported, returns the pixels read so far; other
// exceptions carry them in a PartialResultError.
StabilisedResult StabilisedModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    const InstrumentLink::RunScope channel(m_link); // one channel for the run, closed at its end
    StabilisedResult result;
    try {
        if (automated() && !communicate("Readout", callbacks, [&] { result.pd_temp = readout(callbacks); }))
            return result;
        for (int pixel : m_pixelList) {
            if (stopRequested()) {
                switchOff();
                return result;
            }
            if (callbacks.next_callback)
                callbacks.next_callback(QString::number(pixel));
            if (!automated() && !waitForSwitch(pixel, callbacks.switch_callback)) {
                switchOff();
                return result;
            }
            // The pixel starts at the set voltage even when tracking; series() then replaces it
            // with the tracker's first voltage.
            if (!communicate("Pixel set-up", callbacks, [&] { initialiseDevice(QString::number(pixel), m_setVoltage); }))
                return result;
            if (m_ranging.autoRanging()) {
                try {
                    // Tracking stays below open circuit, where short circuit draws the most.
                    m_ranging.resetRange(m_tracking.on ? 0.0 : m_setVoltage);
                } catch (const std::exception &error) {
                    std::cerr << "Range search failed, going on with range " << m_ranging.index() << ": "
                              << error.what() << std::endl;
                }
            }
            emitMessage(callbacks, QStringLiteral("Measuring pixel %1").arg(pixel));
            // False means a stop, and the unfinished record stays in the result.
            if (!series(pixel, result, callbacks)) {
                switchOff();
                return result;
            }
            switchOff();
        }
        return result;
    } catch (const std::exception &error) {
        // Keep what was read: the worker shows the error, then hands over the partial record.
        switchOffQuietly();
        throw PartialResultError(error.what(), QVariant::fromValue(result));
    }
}

// Returns false when stopped. A stop during the search for the starting voltage leaves no record
// for the pixel, as the record is added after it.
bool StabilisedModel::series(int pixel, StabilisedResult &result, const EngineCallbacks &callbacks)
{
    if (stopRequested())
        return false;
    std::optional<PowerPointTracker> tracker;
    if (m_tracking.on) {
        const auto start = trackingStart(pixel, callbacks);
        if (!start)
            return false;
        tracker.emplace(*start, m_tracking.step);
        // Put on before the clock starts, so the first reading already belongs to the tracker's
        // voltage.
        applyVoltage(tracker->voltage());
    }
    result.pixels.append({pixel, StabilisedRecord()});
    StabilisedRecord &record = result.pixels.last().second;
    GrowingSeries<double> times;
    GrowingSeries<double> voltages;
    GrowingSeries<double> densities;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    double elapsed = 0;
    double next = 0;
    // elapsed is the time of the previous reading, so the last one can fall after the duration:
    // with 10 s and an interval of 4 s, readings come at about 0, 4, 8 and 12 s.
    while (elapsed <= m_duration) {
        if (stopRequested())
            return false;
        // Due times are never skipped: a late reading is followed at once by the next.
        const std::chrono::duration<double> untilDue = std::chrono::duration<double>(next) - (Clock::now() - t0);
        if (untilDue.count() > 0 && !waitUnlessStopped(untilDue))
            return false;
        // Taken again after the wait, so the stored time is the actual one and not the due time.
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const Reading reading = measureJV();
        if (tracker) {
            // The next voltage goes on now and is read at the next due time: a cell whose state
            // lags the voltage has the interval to settle, so the power seen is the new voltage's.
            tracker->observe(-reading.voltage * reading.current_density);
            applyVoltage(tracker->voltage());
        }
        times.append(elapsed);
        voltages.append(reading.voltage);
        densities.append(reading.current_density);
        // Replaced as a whole, which keeps the three columns equally long for the callback and for
        // a partial result.
        record = {times.snapshot(), voltages.snapshot(), densities.snapshot()};
        if (callbacks.data_callback)
            callbacks.data_callback(QVariant::fromValue(record));
        next += m_interval;
    }
    return true;
}

// Returns nothing only when stopped. Otherwise it gives the voltage of the highest power in a
// quick sweep, or the set voltage when the sweep is turned off or gave no reading.
std::optional<double> StabilisedModel::trackingStart(int pixel, const EngineCallbacks &callbacks)
{
    if (!m_tracking.fromSweep)
        return m_tracking.voltage;
    std::optional<double> best;
    double bestPower = 0;
    for (const double voltage : SweepEngine::sweepVoltages(m_tracking.sweepStart, m_tracking.sweepEnd,
                                                           std::copysign(kTrackingSweepStep, m_tracking.sweepEnd - m_tracking.sweepStart))) {
        if (stopRequested())
            return std::nullopt;
        Reading reading;
        try {
            reading = readingAt(voltage);
        } catch (const zentrel::ValueError &) {
            continue; // beyond the range: no power point there
        }
        // The current of a generating cell is negative, so the sign is turned to make generated
        // power positive: 0.8 V at -0.02 A/cm2 gives 0.016 W/cm2.
        const double power = -reading.voltage * reading.current_density;
        // The first reading is taken whatever its power, so a cell that generates nothing still
        // yields a starting point.
        if (!best || power > bestPower) {
            // The measured voltage is kept, not the requested one, since the power was worked out
            // from it.
            best = reading.voltage;
            bestPower = power;
        }
    }
    if (!best)
        best = m_tracking.voltage;
    emitMessage(callbacks, QStringLiteral("Pixel %1: the sweep's maximum power point is at %2 V, tracked from there")
                               .arg(pixel)
                               .arg(*best, 0, 'f', 3));
    return best;
}

void StabilisedModel::applyVoltage(double voltage)
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("voltage"), m_inverted ? -voltage : voltage);
}

// Sets the voltage and reads in one command, as the search needs; measureJV() reads at the voltage
// already on.
StabilisedModel::Reading StabilisedModel::readingAt(double voltage)
{
    const auto device = m_link.open();
    return reading(m_link.oneshot(*device, m_inverted ? -voltage : voltage), "oneshot");
}

// Depends on initialiseDevice() or applyVoltage() having set the voltage beforehand.
StabilisedModel::Reading StabilisedModel::measureJV()
{
    const auto device = m_link.open();
    return reading(m_link.measure(*device), "measure");
}

// Turns an answer into the cell's polarity and a current density. command serves the error text
// alone.
StabilisedModel::Reading StabilisedModel::reading(const std::optional<std::pair<double, double>> &pair,
                                                  const char *command) const
{
    // A missing pair is an error here and not a zero current, which the tracker would take for a
    // real loss of power. trackingStart() skips such a point, while in series() it ends the run
    // with the partial result.
    if (!pair)
        throw zentrel::ValueError(QStringLiteral("The instrument gave no voltage and current reading (it answered '%1' "
                                                 "with an empty list): the current may be beyond the range")
                                      .arg(QLatin1String(command))
                                      .toStdString());
    Reading reading{pair->first, pair->second, 0.0};
    if (m_inverted) {
        reading.voltage = -reading.voltage;
        reading.current = -reading.current;
    }
    reading.current_density = reading.current / m_pixelArea;
    return reading;
}
