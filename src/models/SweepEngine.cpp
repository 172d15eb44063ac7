/*
 * Steps a pixel through a voltage range and appends a voltage and current density for each point.
 * updateSweepSettings must succeed first, since setUpPixel and stepSweep work from the limits and
 * step it stores. Those are held in the instrument's sign, which is flipped for inverted cells,
 * and measureJV turns each reading back into the cell's sign.
 */
#include "models/SweepEngine.h"

#include <iostream>

SweepEngine::SweepEngine(InstrumentLink::DeviceFactory factory) : EngineCore(std::move(factory)) {}

std::optional<QString> SweepEngine::updateSweepSettings(const SettingsRecord &settings, bool fullStops)
{
    if (const auto error = updateSystemAndDevice(settings))
        return error;
    const QString jv = QStringLiteral("JV");
    m_startV = settings.toDouble(jv, QStringLiteral("start_v"));
    m_endV = settings.toDouble(jv, QStringLiteral("end_v"));
    m_incV = settings.toDouble(jv, QStringLiteral("inc_v"));
    m_settleTime = settings.toDouble(jv, QStringLiteral("settle_time"));
    m_illumination = settings.toDouble(jv, QStringLiteral("illumination")) / 1000;
    m_hysteresis = settings.toInt(jv, QStringLiteral("hysteresis")) == 1;
    if (m_inverted) {
        m_startV = -m_startV;
        m_endV = -m_endV;
        m_incV = -m_incV;
    }
    m_pixelTexts = pixelTexts(m_pixelList, m_hysteresis);
    const QString stop = fullStops ? QStringLiteral(".") : QString();
    // Tested before the loop can run: with a zero step the voltage in stepSweep would never move
    // on.
    if (m_incV == 0)
        return QStringLiteral("Voltage increment cannot be zero") + stop;
    if (m_startV == m_endV)
        return QStringLiteral("Start and end voltage cannot be equal") + stop;
    // The step's sign follows the direction of the limits, so either sign may be entered: 1.2 to
    // -0.2 with a step of 0.02 becomes a step of -0.02.
    if ((m_startV < m_endV && m_incV < 0) || (m_startV > m_endV && m_incV > 0))
        m_incV = -m_incV;
    return std::nullopt;
}

void SweepEngine::setUpPixel(const QString &pixelText)
{
    initialiseDevice(pixelText, m_startV);
    if (!m_ranging.autoRanging())
        return;
    // A failed range search does not end the run; the pixel is measured with the range then in
    // force.
    try {
        m_ranging.resetRange(m_startV);
    } catch (const std::exception &error) {
        std::cerr << "Range search failed, going on with range " << m_ranging.index() << ": " << error.what() << std::endl;
    }
}

bool SweepEngine::stepSweep(const QString &pixelText, GrowingSeries<double> &voltages, GrowingSeries<double> &densities,
                            const std::function<void()> &onPoint, const EngineCallbacks &callbacks)
{
    const bool forward = !isReverse(pixelText);
    const double first = forward ? m_startV : m_endV;
    const double last = forward ? m_endV : m_startV;
    // A reverse sweep swaps the limits and negates the step: 0 to 1.2 by 0.02 is walked from 1.2
    // to 0 by -0.02.
    const double step = forward ? m_incV : -m_incV;
    // Repeated addition: whether `last` itself is measured depends on the rounding on the way.
    for (double v = first; step > 0 ? v <= last : v >= last; v += step) {
        if (stopRequested())
            return false;
        const std::optional<Reading> reading = measureJV(v);
        if (!reading)
            return false;
        // Both series grow before onPoint runs, so it sees them at equal length; points appended
        // before a stop stay in them.
        voltages.append(reading->voltage);
        densities.append(reading->current_density);
        onPoint();
        if (m_ranging.autoRanging() && m_ranging.autoRange(reading->current))
            emitMessage(callbacks, QStringLiteral("Current compliance reached"));
    }
    return true;
}

std::optional<SweepEngine::Reading> SweepEngine::measureJV(double voltage)
{
    // Recorded when setVoltage reports compliance: the requested voltage in the cell's sign with
    // zero current, so the sweep keeps its point.
    const Reading placeholder{m_inverted ? -voltage : voltage, 0.0, 0.0};
    const auto device = m_link.open();
    const auto [current, compliance] = m_ranging.setVoltage(*device, voltage);
    if (compliance)
        return placeholder;
    m_ranging.checkCompliance(*device, voltage, current);
    if (m_settleTime > 0 && !waitUnlessStopped(std::chrono::duration<double>(m_settleTime)))
        return std::nullopt; // never measured: nothing to record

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
