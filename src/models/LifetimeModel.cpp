/*
 * Repeats sweeps of all selected pixels for a set time and holds the cells at a bias between the
 * cycles. measurement() keeps the schedule: performJVSweep() sweeps the pixels and fills
 * m_holdCandidates, holdVoltage() averages them, and setHold() puts that voltage on the
 * instrument. Curves and cycles leave through the callbacks, so the return value tells no more
 * than how the run ended. Hold voltages are kept in the cell's polarity until setHold() sends
 * them.
 */
#include "models/LifetimeModel.h"

#include "models/EngineTiming.h"
#include "models/Metrics.h"

#include "util/SmartboardCommandsV1.h"
#include "zentrel/Errors.h"
#include "zentrel/NumberText.h"

#include <cmath>
#include <iostream>
#include <numeric>
#include <thread>

namespace {

// The values are those of the hold_v setting, which is read as a plain integer, so they must not
// be renumbered.
enum HoldPoint { ShortCircuit = 0, MaximumPower = 1, OpenCircuit = 2 };

} // namespace

LifetimeModel::LifetimeModel(InstrumentLink::DeviceFactory factory) : SweepEngine(std::move(factory)) {}

Worker::Function LifetimeModel::runner()
{
    return [this](const SettingsRecord &settings, const EngineCallbacks &callbacks) {
        return QVariant(measurement(settings, callbacks));
    };
}

std::optional<QString> LifetimeModel::updateSettings(const SettingsRecord &settings)
{
    if (const auto error = updateSweepSettings(settings, true))
        return error;
    const QString lifetime = QStringLiteral("LIFETIME");
    // The schedule runs in seconds: a duration of 2 becomes 7200 and an interval of 30 becomes
    // 1800. An interval of 0 runs the cycles back to back with no hold.
    m_duration = settings.toDouble(lifetime, QStringLiteral("duration")) * 3600;
    m_interval = settings.toDouble(lifetime, QStringLiteral("interval")) * 60;
    m_holdPoint = settings.toInt(lifetime, QStringLiteral("hold_v"), MaximumPower);
    return std::nullopt;
}

// Formats a voltage to three significant digits, plain for ordinary sizes and scientific for very
// large or small ones: 0.84567 gives 0.846 and 123.4 gives 1.23e+02.
QString LifetimeModel::holdText(double volts)
{
    // Rounding comes before the choice of notation, so 99.96 counts as 100 and is shown as 1e+02.
    const double rounded = QString::number(volts, 'g', 3).toDouble();
    const double magnitude = std::fabs(rounded);
    if (rounded == 0 || (magnitude >= 1e-4 && magnitude < 100))
        return zentrel::numberText(rounded);
    // Scientific, mantissa without trailing zeros: 1e+02, 1.23e-05.
    QString text = QString::number(rounded, 'e', 2);
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    // The exponent is kept out of the trimming, since its own zeros carry meaning, as in e+10.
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
    // One voltage serves all pixels, as they are held together: candidates of 0.8 and 0.9 V give
    // 0.85 V. With hysteresis, forward and reverse sweeps both count.
    return std::accumulate(m_holdCandidates.begin(), m_holdCandidates.end(), 0.0) / double(m_holdCandidates.size());
}

// Returns true when the duration has been used up, and false when a stop or a reported serial
// failure ends the run early. Other exceptions reach the caller after the output is switched off.
bool LifetimeModel::measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks)
{
    clearStop();
    if (const auto error = updateSettings(settings))
        throw std::runtime_error(error->toStdString());

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Due time of the next cycle in seconds after the start; 0 makes the first one begin at once.
    double next = 0;
    double elapsed = 0;
    try {
        // A serial failure is shown in the tab ("Error communicating with system.") and switches off.
        if (!communicate("Run set-up", callbacks, [this] { initialiseSMU(); }))
            return false;
        if (stopRequested()) {
            switchOff();
            return false;
        }
        while (elapsed < m_duration) {
            if (stopRequested()) {
                switchOff();
                return false;
            }
            // The due check comes before the loop tests the duration again, so a cycle due exactly
            // at the end still runs: 3600 s with an interval of 1800 s sweeps at 0, 1800 and 3600
            // s.
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (elapsed < next) {
                // Sleeps until the cycle is due or the run's time is up, whichever comes first; a stop
                // ends the wait at once, so nothing needs polling.
                waitUnlessStopped(std::chrono::duration<double>(std::min(next, m_duration) - elapsed));
                // Goes round again to look at the stop flag and the clock afresh, as elapsed still
                // holds the time from before the wait.
                continue;
            }
            // The hold must follow from this cycle's sweeps alone, not from earlier states of the
            // cells.
            m_holdCandidates.clear();
            std::optional<LifetimeReadout> stats;
            if (automated())
                stats = m_readout.measureTempPD(start, m_interval == 0);
            bool stopped = false;
            CycleRecord cycle = performJVSweep(start, callbacks, stopped);
            cycle.stats = stats;
            if (!stopRequested()) {
                if (callbacks.data_callback)
                    callbacks.data_callback(QVariant::fromValue(cycle));
                if (m_interval != 0) {
                    if (!communicate("Hold", callbacks, [this] { setHold(); }))
                        return false;
                    if (stopRequested()) {
                        switchOff();
                        return false;
                    }
                    emitMessage(callbacks, QStringLiteral("Holding at %1 V").arg(holdText(holdVoltage())));
                }
            }
            // Due times stay on a grid counted from the start, so sweep time does not add up as
            // drift. A cycle that takes 700 s of a 600 s interval is followed at once by the next.
            next += m_interval;
        }
        switchOff();
        return true;
    } catch (const std::exception &) {
        // Never leave a cell biased at the hold voltage for days after a failure.
        switchOffQuietly();
        throw;
    }
}

// Range and osr are sent, and the switching board reset, before the output is enabled; the pauses
// separate the commands.
void LifetimeModel::initialiseSMU()
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), m_ranging.instrumentRange());
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("osr"), m_osr);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    std::this_thread::sleep_for(EngineTiming::kAfterEnable);
}

// The returned cycle holds what was swept so far, even after a stop. stopped tells a stop apart
// from a failed pixel set-up, which leaves it false.
CycleRecord LifetimeModel::performJVSweep(std::chrono::steady_clock::time_point start, const EngineCallbacks &callbacks,
                                          bool &stopped)
{
    CycleRecord cycle;
    stopped = false;
    // Empty curves first: the tab blanks its latest sweeps.
    for (const QString &pixelText : m_pixelTexts) {
        if (callbacks.metric_callback)
            callbacks.metric_callback(pixelText, QVariant::fromValue(LifetimeSweep()));
    }
    for (const QString &pixelText : m_pixelTexts) {
        if (stopRequested()) {
            switchOff();
            stopped = true;
            return cycle;
        }
        // A failed set-up ends the cycle's sweeps; the cycle is still handed over and held.
        if (!isReverse(pixelText) && !communicate("Pixel set-up", callbacks, [&] { setUpPixel(pixelText); }, false))
            return cycle;
        LifetimeSweep sweep;
        // Seconds from the start of the run, not of the cycle, taken after the pixel's set-up and
        // before its first point.
        sweep.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cycle.sweeps.append({pixelText, sweep});
        LifetimeSweep &record = cycle.sweeps.last().second;
        GrowingSeries<double> voltages;
        GrowingSeries<double> densities;
        // The series live outside the lambda and are filled by stepSweep(); each call copies their
        // state to the record and shows the growing curve.
        const bool completed = stepSweep(pixelText, voltages, densities, [&] {
            record.voltage = voltages.snapshot();
            record.current_density = densities.snapshot();
            if (callbacks.metric_callback)
                callbacks.metric_callback(pixelText, QVariant::fromValue(record));
        }, callbacks);
        if (!completed) {
            switchOff();
            stopped = true;
            return cycle;
        }
        const MetricRecord metrics =
            Metrics::calculateMetrics(record.voltage.toVector(), record.current_density.toVector(), m_illumination);
        // Set after the last metric_callback of this sweep, so the figures reach the tab with the
        // finished cycle.
        record.metrics = metrics;
        if (m_holdPoint == ShortCircuit)
            m_holdCandidates.push_back(0.0);
        else if (m_holdPoint == MaximumPower)
            m_holdCandidates.push_back(metrics.p_max_v);
        else if (m_holdPoint == OpenCircuit)
            m_holdCandidates.push_back(metrics.voc);
        // A forward sweep with hysteresis leaves the pixel on for its reverse sweep.
        if (!m_hysteresis || isReverse(pixelText))
            switchOff();
    }
    return cycle;
}

// Leaves the output enabled on return; it stays so until the next cycle or a switch-off. The
// voltage is set before the pixels are connected, and the range is fixed at 1 whatever the sweeps
// used.
void LifetimeModel::setHold()
{
    const double hold = holdVoltage();
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), 1);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    // Candidates come from readings in the cell's polarity, so a hold of 0.85 V goes out as -0.85
    // for an inverted cell.
    m_link.set(*device, QStringLiteral("voltage"), m_inverted ? -hold : hold);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        std::this_thread::sleep_for(EngineTiming::kAfterReset);
        SmartboardCommandsV1::setAllPixels(*device, m_pixelTexts);
        std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    std::this_thread::sleep_for(EngineTiming::kAfterEnable);
}
