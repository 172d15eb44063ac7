/*
 * Measures current-voltage curves pixel by pixel and gathers them, with their figures, in one
 * JVResult. The worker calls the function from runner(), which enters measurement(); that loads
 * the settings, then connects, sweeps and switches off the pixels in the order of m_pixelTexts. A
 * forward text sets its pixel up, while a reverse text relies on the forward one before it having
 * left the pixel connected. sweep() takes its points from measureJV() and passes the growing curve
 * to the callbacks. Voltages are held in the instrument's polarity, and readings are turned back
 * to the cell's.
 */
#include "models/JVModel.h"

#include "models/Metrics.h"

#include "zentrel/Errors.h"

#include <cmath>
#include <iostream>

namespace {

const QString kCommunicationError = QStringLiteral("Error communicating with system.");

void emitMessage(const EngineCallbacks &callbacks, const QString &text)
{
    if (callbacks.message_callback)
        callbacks.message_callback(text);
}

} // namespace

JVModel::JVModel(InstrumentLink::DeviceFactory factory) : EngineCore(std::move(factory)) {}

// The function captures this, so the model must outlive the worker's use of it.
Worker::Function JVModel::runner()
{
    return [this](const SettingsRecord &settings, const EngineCallbacks &callbacks) {
        return QVariant::fromValue(measurement(settings, callbacks));
    };
}

// Returns the text of the first problem found, or nothing. Members are overwritten as it goes, so
// after an error they hold a mix that must not be measured with.
std::optional<QString> JVModel::updateSettings(const SettingsRecord &settings)
{
    if (const auto error = updateSystemAndDevice(settings))
        return error;
    const QString jv = QStringLiteral("JV");
    m_startV = settings.toDouble(jv, QStringLiteral("start_v"));
    m_endV = settings.toDouble(jv, QStringLiteral("end_v"));
    m_incV = settings.toDouble(jv, QStringLiteral("inc_v"));
    m_settleTime = settings.toDouble(jv, QStringLiteral("settle_time"));
    // Metrics works in W/cm2, so a setting of 100 becomes 0.1.
    m_illumination = settings.toDouble(jv, QStringLiteral("illumination")) / 1000;
    m_hysteresis = settings.toInt(jv, QStringLiteral("hysteresis")) == 1;
    // The whole sweep is mirrored for an inverted cell: 0 to 1.2 V in steps of 0.01 becomes 0 to
    // -1.2 V in steps of -0.01. measureJV() undoes the sign on what it reads.
    if (m_inverted) {
        m_startV = -m_startV;
        m_endV = -m_endV;
        m_incV = -m_incV;
    }
    m_pixelTexts = pixelTexts(m_pixelList, m_hysteresis);
    if (m_incV == 0)
        return QStringLiteral("Voltage increment cannot be zero");
    if (m_startV == m_endV)
        return QStringLiteral("Start and end voltage cannot be equal");
    // The step must point from start to end. From 1.2 to 0 V with a step of 0.02, the loop in
    // sweep() would end before its first point; here the step becomes -0.02.
    if ((m_startV < m_endV && m_incV < 0) || (m_startV > m_endV && m_incV > 0))
        m_incV = -m_incV;
    return std::nullopt;
}

// A stop or a serial failure in the readout or set-up returns the result so far as a normal
// return. Bad settings throw before the try block, as there is nothing measured to hand over.
JVResult JVModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    JVResult result;
    try {
        if (automated()) {
            try {
                result.pd_temp = m_readout.measureTempPD();
            } catch (const zentrel::SerialError &error) {
                std::cerr << "Readout failed: " << error.what() << std::endl;
                emitMessage(callbacks, kCommunicationError);
                switchOffQuietly();
                return result;
            }
        }
        for (const QString &pixelText : m_pixelTexts) {
            if (stopRequested()) {
                switchOff();
                return result;
            }
            if (callbacks.next_callback)
                callbacks.next_callback(pixelText);
            const bool forward = !isReverse(pixelText);
            // With manual switching the user is asked once per pixel, as the reverse sweep uses
            // the pixel already connected.
            if (!automated() && forward && !waitForSwitch(pixelNumber(pixelText), callbacks.switch_callback)) {
                switchOff();
                return result;
            }
            if (forward) {
                try {
                    initialiseDevice(pixelText, m_startV);
                } catch (const zentrel::SerialError &error) {
                    std::cerr << "Pixel set-up failed: " << error.what() << std::endl;
                    emitMessage(callbacks, kCommunicationError);
                    switchOffQuietly();
                    return result;
                }
                // The range search needs the pixel connected and biased, so it follows the set-up.
                // Its failure does not end the run: the range in use is kept.
                if (m_ranging.autoRanging()) {
                    try {
                        m_ranging.resetRange(m_startV);
                    } catch (const std::exception &error) {
                        std::cerr << "Range search failed, going on with range " << m_ranging.index() << ": "
                                  << error.what() << std::endl;
                    }
                }
            }
            if (!sweep(pixelText, result, callbacks)) {
                switchOff();
                return result;
            }
            // With hysteresis the output stays on after the forward sweep, so that the reverse
            // sweep can follow without a new set-up.
            if (!m_hysteresis || !forward)
                switchOff();
        }
        if (automated()) {
            try {
                const ReadoutRecord after = m_readout.measureTempPD();
                // The second readout is joined to the first, so the lists hold the values from
                // before the sweeps, then those from after. pd_temp has a value here because a
                // failed first readout has already returned.
                result.pd_temp->pd += after.pd;
                result.pd_temp->temp += after.temp;
                switchOff();
            } catch (const zentrel::SerialError &error) {
                std::cerr << "Readout failed: " << error.what() << std::endl;
                emitMessage(callbacks, kCommunicationError);
                switchOffQuietly();
                return result;
            }
        }
        return result;
    } catch (const std::exception &error) {
        // Keep what was measured: the worker shows the error, then hands over the partial record.
        switchOffQuietly();
        throw PartialResultError(error.what(), QVariant::fromValue(result));
    }
}

// Returns false when stopped, leaving the points taken so far in the result without figures.
bool JVModel::sweep(const QString &pixelText, JVResult &result, const EngineCallbacks &callbacks)
{
    emitMessage(callbacks, QStringLiteral("Measuring pixel ") + pixelText);
    const bool forward = !isReverse(pixelText);
    const double first = forward ? m_startV : m_endV;
    const double last = forward ? m_endV : m_startV;
    // The reverse sweep swaps the ends and the sign of the step. Rounding can drop the last point:
    // from 0 to 0.3 V in steps of 0.1, the third addition gives 0.30000000000000004, so the sweep
    // ends at 0.2 V.
    const double step = forward ? m_incV : -m_incV;
    if (stopRequested())
        return false;

    result.sweeps.append({pixelText, SweepData()});
    // This reference stays valid only while nothing else is appended to result.sweeps.
    SweepData &record = result.sweeps.last().second;
    GrowingSeries<double> voltages;
    GrowingSeries<double> densities;

    const auto start = std::chrono::steady_clock::now();
    // Repeated addition, as the instrument's operators expect: whether `last` itself is measured
    // depends on the rounding accumulated on the way.
    for (double v = first; step > 0 ? v <= last : v >= last; v += step) {
        if (stopRequested())
            return false;
        const Reading reading = measureJV(v);
        voltages.append(reading.voltage);
        densities.append(reading.current_density);
        // The record is refreshed at every point, so a stop or an exception leaves a usable
        // partial curve.
        record.voltage = voltages.snapshot();
        record.current_density = densities.snapshot();
        if (callbacks.data_callback)
            callbacks.data_callback(QVariant::fromValue(SweepData{record.voltage, record.current_density, std::nullopt}));
        // Ranging looks at the current just stored, so a new range takes effect from the next
        // point on.
        if (m_ranging.autoRanging() && m_ranging.autoRange(reading.current))
            emitMessage(callbacks, QStringLiteral("Current compliance reached"));
    }
    const auto end = std::chrono::steady_clock::now();
    calculateVoltageRate(start, end, callbacks.message_callback);

    const MetricRecord metrics =
        Metrics::calculateMetrics(record.voltage.toVector(), record.current_density.toVector(), m_illumination);
    if (callbacks.metric_callback)
        callbacks.metric_callback(pixelText, QVariant::fromValue(metrics));
    record.metrics = metrics;
    return true;
}

// Takes one point through a fresh connection. Compliance or a stop while settling gives the
// requested voltage with zero current, which sweep() stores like any other point.
JVModel::Reading JVModel::measureJV(double voltage)
{
    const Reading placeholder{m_inverted ? -voltage : voltage, 0.0, 0.0};
    const auto device = m_link.open();
    const auto [current, compliance] = m_ranging.setVoltage(*device, voltage);
    if (compliance)
        return placeholder;
    m_ranging.checkCompliance(*device, voltage, current);
    if (m_settleTime > 0 && !waitUnlessStopped(std::chrono::duration<double>(m_settleTime)))
        return placeholder;

    // These values stand when the oneshot answer holds no pair.
    Reading reading{voltage, 0.0, 0.0};
    if (const auto pair = m_link.oneshot(*device, voltage)) {
        reading.voltage = pair->first;
        reading.current = pair->second;
    }
    if (m_inverted) {
        reading.voltage = -reading.voltage;
        reading.current = -reading.current;
    }
    reading.current_density = reading.current / m_pixelArea;
    return reading;
}

void JVModel::calculateVoltageRate(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end,
                                   const std::function<void(const QString &)> &message_callback) const
{
    const double elapsed = std::chrono::duration<double>(end - start).count();
    // The time covers settling and communication too: 1.2 V in 60 s gives 0.02 V/s. The absolute
    // value makes the rate independent of direction and polarity.
    const double rate = std::fabs(m_endV - m_startV) / elapsed;
    if (!message_callback)
        return;
    message_callback(QStringLiteral("Total sweep time: %1 s").arg(elapsed, 0, 'f', 4));
    message_callback(QStringLiteral("Voltage scan rate: %1 V.s<sup>-1</sup>").arg(rate, 0, 'f', 4));
}
