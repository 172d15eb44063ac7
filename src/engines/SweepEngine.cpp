/*
 * Turns sweep settings into a list of voltages and takes a reading at each, growing a voltage and
 * a current density series side by side. updateSweepSettings has to succeed first, as it leaves
 * the limits, increment and settle time that the later steps read. setUpPixel then readies a pixel
 * at the start voltage, and stepSweep calls measurePoint for one voltage after another. A stop
 * request ends a sweep early, whereas a voltage without a reading is skipped.
 */
#include "engines/SweepEngine.h"

#include "core/Log.h"
#include "core/Settings.h"

#include <algorithm>
#include <cmath>

SweepEngine::SweepEngine(InstrumentLink::DeviceFactory factory, Clock &clock, bool fullStops)
    : EngineCore(std::move(factory), clock), m_fullStops(fullStops)
{}

std::vector<double> SweepEngine::sweepVoltages(double start, double end, double increment)
{
    constexpr double kWholeStep = 1e-9; // of a step
    constexpr double kNanovolts = 1e9;
    const double steps = (end - start) / increment;
    // An increment pointing away from the end gives a negative count, and a zero one infinity or
    // NaN. The negated comparison catches NaN as well, and the start alone comes back.
    if (!(steps >= 0) || !std::isfinite(steps))
        return {start};
    // The allowance keeps the end when the division falls just short: 0 to 0.3 V by 0.1 V comes
    // out slightly below 3 steps, yet still gives four voltages. From 0 to 0.25 V, 2.5 steps give
    // three, the last 0.2 V.
    const auto count = static_cast<std::size_t>(std::floor(steps + kWholeStep)) + 1;
    std::vector<double> voltages;
    voltages.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        voltages.push_back(std::round((start + double(k) * increment) * kNanovolts) / kNanovolts);
    return voltages;
}

int SweepEngine::stepCount(double start, double end, double increment)
{
    if (increment == 0 || start == end)
        return 0;
    // From 0 to 1 V, increments of 0.1 and -0.1 both count 11.
    return static_cast<int>(
        sweepVoltages(start, end, end > start ? std::fabs(increment) : -std::fabs(increment)).size());
}

std::optional<QString> SweepEngine::settingsProblem(const SettingsRecord &settings) const
{
    if (const auto problem = EngineCore::settingsProblem(settings))
        return problem;
    const Settings::Sweep sweep = Settings::Sweep::of(settings);
    const QString stop = m_fullStops ? QStringLiteral(".") : QString();
    if (sweep.inc_v == 0)
        return QStringLiteral("Voltage increment cannot be zero") + stop;
    if (sweep.start_v == sweep.end_v)
        return QStringLiteral("Start and end voltage cannot be equal") + stop;
    return std::nullopt;
}

std::optional<QString> SweepEngine::updateSweepSettings(const SettingsRecord &settings)
{
    if (const auto error = updateSystemAndDevice(settings))
        return error;
    const Settings::Sweep sweep = Settings::Sweep::of(settings);
    m_startV = sweep.start_v;
    m_endV = sweep.end_v;
    m_incV = sweep.inc_v;
    m_settleTime = sweep.settle_time;
    m_illumination = sweep.illumination / 1000;
    m_hysteresis = sweep.hysteresis;
    // All three change sign together, so the increment keeps its direction relative to the end.
    if (m_inverted) {
        m_startV = -m_startV;
        m_endV = -m_endV;
        m_incV = -m_incV;
    }
    m_sweeps = SweepId::ofPixels(m_pixelList, m_hysteresis);
    if (const auto problem = settingsProblem(settings))
        return problem;
    // A sweep from 1.2 to 0 V with an increment of 0.02 gets -0.02 here. Left as it was,
    // sweepVoltages would return the start voltage alone.
    if ((m_startV < m_endV && m_incV < 0) || (m_startV > m_endV && m_incV > 0))
        m_incV = -m_incV;
    return std::nullopt;
}

void SweepEngine::setUpPixel(int pixel)
{
    initialiseDevice(pixel, m_startV);
    if (!m_ranging.autoRanging())
        return;
    // A failed set-up above leaves this method as an exception, but a failed range search costs
    // only a warning, and the pixel is measured on the range then in force.
    try {
        m_ranging.resetRange(m_startV);
    } catch (const std::exception &error) {
        rootLog().warning(QStringLiteral("Range search failed, going on with range %1: %2")
                              .arg(m_ranging.index())
                              .arg(QString::fromUtf8(error.what())));
    }
}

bool SweepEngine::stepSweep(const SweepId &id, GrowingSeries<double> &voltages, GrowingSeries<double> &densities,
                            const std::function<void()> &onPoint, const EngineCallbacks &callbacks)
{
    std::vector<double> steps = sweepVoltages(m_startV, m_endV, m_incV);
    if (id.reverse)
        std::reverse(steps.begin(), steps.end()); // back over exactly the same voltages
    // Said at the first step that reaches it and counted at the sweep's end: an open pixel over a
    // long run is a line a sweep, not one a step.
    int compliance = 0;
    const auto reached = [&] {
        if (compliance++ == 0)
            emitMessage(callbacks, QStringLiteral("Current compliance reached"));
    };
    for (const double v : steps) {
        if (stopRequested())
            return false;
        const Step step = measurePoint(v);
        if (step.outcome == Step::Outcome::Stopped)
            return false;
        if (step.outcome == Step::Outcome::NoReading) {
            // No value the instrument never gave: the voltage is left out, the sweep goes on.
            reached();
            if (m_ranging.autoRanging())
                m_ranging.retryTopRange();
            continue;
        }
        // Both series grow together and only after a reading, so equal indices belong to the same
        // step even when voltages were left out.
        voltages.append(step.reading.voltage);
        densities.append(step.reading.current_density);
        onPoint();
        // A step that autoRange reports here counts towards compliance although its reading stays
        // recorded.
        if (m_ranging.autoRanging() && m_ranging.autoRange(step.reading.current))
            reached();
    }
    if (compliance > 1)
        emitMessage(callbacks, QStringLiteral("Current compliance reached at %1 of %2 steps of pixel %3")
                                   .arg(compliance)
                                   .arg(steps.size())
                                   .arg(id.text()));
    return true;
}

SweepEngine::Step SweepEngine::measurePoint(double voltage)
{
    const auto device = m_link.open();
    const auto [current, compliance] = m_ranging.setVoltage(*device, voltage);
    if (compliance)
        return {Step::Outcome::NoReading, {}};
    // Compliance is checked before the settle time, with the current that setVoltage returned; the
    // recorded pair is read only after the wait.
    m_ranging.checkCompliance(*device, voltage, current);
    if (m_settleTime > 0 && !waitUnlessStopped(std::chrono::duration<double>(m_settleTime)))
        return {Step::Outcome::Stopped, {}}; // never measured: nothing to record

    const auto pair = m_link.oneshot(*device, voltage);
    if (!pair)
        return {Step::Outcome::NoReading, {}};
    return {Step::Outcome::Read, cellReading(*pair)};
}

void SweepEngine::startFit(const SweepId &id, const SeriesView<double> &voltage, const SeriesView<double> &density,
                           std::optional<double> celsius, const EngineCallbacks &callbacks)
{
    DiodeFitQueue::Fitted fitted;
    // The callback is copied into the closure because the fit may finish after the caller's
    // callbacks are gone. Without one the fit still starts, with an empty handler.
    if (callbacks.fit_callback)
        fitted = [report = callbacks.fit_callback](const SweepId &sweep, const DiodeFitRecord &fit) {
            report(sweep, QVariant::fromValue(fit));
        };
    m_fits.start(id, voltage, density, m_illumination == 0, celsius, std::move(fitted));
}
