/*
 * Runs one characterisation from the settings check to the finished record. measurement validates,
 * keeps one channel open and lets measureInto work through m_sweeps, where a forward sweep sets
 * its pixel up and a reverse one carries on with that set-up. The sweep method fills its entry in
 * the JVResult as points arrive, so a stop or a failure keeps what was taken until then. Fits are
 * started after a sweep and joined to the records by attachFits, on the normal and the failing
 * path alike.
 */
#include "engines/JVModel.h"

#include "engines/DiodeFit.h"
#include "engines/Metrics.h"

#include <cmath>

JVModel::JVModel(InstrumentLink::DeviceFactory factory, Clock &clock) : SweepEngine(std::move(factory), clock, false) {}

Worker::Function JVModel::runner()
{
    // The function holds a bare pointer to this engine, so the engine must outlive whatever runs
    // it.
    return [this](const SettingsRecord &settings, const EngineCallbacks &callbacks) {
        return QVariant::fromValue(measurement(settings, callbacks));
    };
}

std::optional<QString> JVModel::updateSettings(const SettingsRecord &settings) { return updateSweepSettings(settings); }

JVResult JVModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    // The engine is reused, so a stop request left from an earlier run would otherwise end this
    // one at its first check.
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    // Declared ahead of the try block so that it outlives the handler: switchOffQuietly still
    // works through the link before the scope closes it.
    const InstrumentLink::RunScope channel(m_link); // one channel for the run, closed at its end
    JVResult result;
    try {
        measureInto(result, callbacks);
        attachFits(result);
        return result;
    } catch (const std::exception &error) {
        // Keep what was measured: the worker shows the error, then hands over the partial record.
        switchOffQuietly();
        attachFits(result);
        if (stopRequested()) // a stop that ended a wait on the instrument: a stop, not a failure
            return result;
        throw PartialResultError(error.what(), QVariant::fromValue(result));
    }
}

void JVModel::measureInto(JVResult &result, const EngineCallbacks &callbacks)
{
    if (automated() && !communicate("Readout", callbacks, [&] { result.pd_temp = readout(callbacks); }))
        return;
    for (const SweepId &id : m_sweeps) {
        if (stopRequested()) {
            switchOff();
            return;
        }
        if (callbacks.next_callback)
            callbacks.next_callback(id);
        const bool forward = !id.reverse;
        if (!automated() && forward && !waitForSwitch(id.pixel, callbacks.switch_callback)) {
            switchOff();
            return;
        }
        if (forward && !communicate("Pixel set-up", callbacks, [&] { setUpPixel(id.pixel); }))
            return;
        if (!sweep(id, result, callbacks)) {
            switchOff();
            return;
        }
        // With hysteresis the output stays on after the forward sweep, because the reverse sweep
        // of the same pixel follows without a new set-up.
        if (!m_hysteresis || !forward)
            switchOff();
    }
    if (automated()) {
        communicate("Readout", callbacks, [&] {
            const ReadoutRecord after = readout(callbacks);
            // pd_temp holds a value here: on an automated run a failed first readout has already
            // returned above.
            result.pd_temp->pd += after.pd;
            result.pd_temp->temp += after.temp;
            switchOff();
        });
    }
}

void JVModel::attachFits(JVResult &result)
{
    // A fit whose sweep has no entry in the result is dropped.
    for (const auto &[id, fit] : m_fits.takeAll()) {
        if (SweepData *sweep = result.sweep(id))
            sweep->diode_fit = fit;
    }
}

bool JVModel::sweep(const SweepId &id, JVResult &result, const EngineCallbacks &callbacks)
{
    emitMessage(callbacks, QStringLiteral("Measuring pixel ") + id.text());
    if (stopRequested())
        return false;

    result.sweeps.append({id, SweepData()});
    // The reference stays valid because nothing more is appended to the list until this sweep is
    // over.
    SweepData &record = result.sweeps.last().second;
    GrowingSeries<double> voltages;
    GrowingSeries<double> densities;
    const auto start = m_link.clock().now();
    const bool completed = stepSweep(
        id, voltages, densities,
        [&] {
            record.voltage = voltages.snapshot();
            record.current_density = densities.snapshot();
            if (callbacks.data_callback)
                callbacks.data_callback(
                    QVariant::fromValue(SweepData{record.voltage, record.current_density, std::nullopt, std::nullopt}));
        },
        callbacks);
    if (!completed)
        return false;
    calculateVoltageRate(start, m_link.clock().now(), callbacks.message_callback);

    const MetricRecord metrics =
        Metrics::calculateMetrics(record.voltage.toVector(), record.current_density.toVector(), m_illumination);
    if (callbacks.metric_callback)
        callbacks.metric_callback(id, QVariant::fromValue(metrics));
    warnIfInverted(id.pixel, metrics, m_illumination, callbacks);
    record.metrics = metrics;
    // The cell's temperature as read before the first pixel, when the board reads one.
    startFit(id, record.voltage, record.current_density,
             result.pd_temp ? DiodeFit::measuredCelsius(result.pd_temp->temp) : std::nullopt, callbacks);
    return true;
}

void JVModel::calculateVoltageRate(Clock::time_point start, Clock::time_point end,
                                   const std::function<void(const QString &)> &message_callback) const
{
    const double elapsed = std::chrono::duration<double>(end - start).count();
    // The magnitude is taken, so a downward sweep has a positive rate too: 1.2 V to -0.2 V in 7 s
    // gives 0.2 V/s.
    const double rate = std::fabs(m_endV - m_startV) / elapsed;
    if (!message_callback)
        return;
    message_callback(QStringLiteral("Total sweep time: %1 s").arg(elapsed, 0, 'f', 4));
    message_callback(QStringLiteral("Voltage scan rate: %1 V.s<sup>-1</sup>").arg(rate, 0, 'f', 4));
}
