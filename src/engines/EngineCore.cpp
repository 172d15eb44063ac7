/*
 * Carries a measurement run from checked settings to a powered pixel and back to a dead output.
 * updateSystemAndDevice has to come first, since it points the link at the instrument.
 * initialiseDevice then brings a pixel up and switchOff takes it down, both over the same link. A
 * step run through communicate turns a serial failure into a message, a switch-off and false.
 * Another thread raises the stop and switch flags, and the waits sleep on one condition variable
 * until a flag or a deadline ends them.
 */
#include "engines/EngineCore.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "engines/EngineTiming.h"
#include "engines/Metrics.h"
#include "instrument/Errors.h"
#include "instrument/SmartboardCommandsV1.h"

#include <thread>

const QString EngineCore::kCommunicationError = QStringLiteral("Error communicating with system.");

EngineCore::EngineCore(InstrumentLink::DeviceFactory factory, Clock &clock)
    : m_link(std::move(factory), clock), m_ranging(m_link, m_stop), m_readout(m_link, m_stop)
{
    m_link.setStopFlag(&m_stop); // a stop ends a wait on a silent instrument, not only its bound
}

void EngineCore::setStop()
{
    {
        // The flag is set under the waits' mutex: set without it, it could fall between a waiter's
        // test and its sleep, and the notification would be lost.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
}

void EngineCore::setSwitchClicked()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_switchClicked.store(true);
    }
    m_wake.notify_all();
}

std::optional<QString> EngineCore::settingsProblem(const SettingsRecord &settings) const
{
    const Settings::System system = Settings::System::of(settings);
    if (system.smu_no != 0 && system.smu_no != 1)
        return QStringLiteral("No SMU selected");
    // Before any contact: an address read as something it is not would reach another instrument.
    return InstrumentLink::addressProblem(system.address);
}

std::optional<QString> EngineCore::updateSystemAndDevice(const SettingsRecord &settings)
{
    m_toldInverted.clear();
    // The qualified call bypasses the virtual override, so only the SYSTEM checks run here. On a
    // problem the link and the remaining settings stay as they were.
    if (const auto problem = EngineCore::settingsProblem(settings))
        return problem;
    const Settings::System system = Settings::System::of(settings);
    // The setting counts channels from zero: 0 gives smu1 and 1 gives smu2.
    m_link.configure(system.address, QStringLiteral("smu%1").arg(system.smu_no + 1));
    m_ranging.configure(system.i_range);
    m_osr = system.osr + 1;

    const Settings::Device device = Settings::Device::of(settings);
    m_switching = device.manual ? Switching::Manual : Switching::Automated;
    m_pixelList = device.pixel_list;
    m_pixelArea = device.pixel_area;
    m_inverted = device.inverted;
    return std::nullopt;
}

bool EngineCore::waitForSwitch(int pixel, const std::function<void(int)> &switch_callback)
{
    // Cleared before the operator is asked: an old click cannot answer this request, and a click
    // made while the callback still runs is kept.
    m_switchClicked.store(false);
    if (switch_callback)
        switch_callback(pixel);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait(lock, [this] { return m_switchClicked.load() || m_stop.load(); });
    // When both a click and a stop have arrived, the stop wins.
    return !m_stop.load();
}

bool EngineCore::waitUnlessStopped(std::chrono::duration<double> duration)
{
    Clock &clock = m_link.clock();
    // The deadline is fixed before the lock is taken, so time spent getting the mutex counts
    // towards the duration.
    const auto until = clock.now() + std::chrono::duration_cast<Clock::duration>(duration);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    return !clock.waitUntil(m_wake, lock, until, [this] { return m_stop.load(); });
}

void EngineCore::initialiseDevice(int pixel, double voltage)
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), m_ranging.instrumentRange());
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("osr"), m_osr);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    // Range, oversampling, voltage and pixel are all in place before the output goes on, so the
    // cell never sees an earlier set-up. The waits add up to at least 1300 ms with automated
    // switching (three of 50, then 100, 50 and 1000) and 1150 ms without.
    m_link.set(*device, QStringLiteral("voltage"), voltage);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        EngineTiming::settle(*device, EngineTiming::kAfterReset);
        SmartboardCommandsV1::setPixel(*device, pixel);
        EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    EngineTiming::settle(*device, EngineTiming::kAfterEnable);
}

EngineCore::Reading EngineCore::cellReading(std::pair<double, double> pair) const
{
    // Both signs flip together, so the generated power keeps its sign. With an area of 0.1, an
    // inverted pair (0.5, 0.002) becomes -0.5 V, -0.002 A and -0.02 A/cm2.
    const double sign = m_inverted ? -1.0 : 1.0;
    return Reading{sign * pair.first, sign * pair.second, sign * pair.second / m_pixelArea};
}

void EngineCore::switchOff()
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("voltage"), 0);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("enabled"), false);
    EngineTiming::settle(*device, EngineTiming::kAfterSetting);
    if (automated())
        SmartboardCommandsV1::reset(*device);
}

void EngineCore::emitMessage(const EngineCallbacks &callbacks, const QString &text)
{
    if (callbacks.message_callback)
        callbacks.message_callback(text);
}

ReadoutRecord EngineCore::readout(const EngineCallbacks &callbacks)
{
    ReadoutRecord record = m_readout.measureTempPD();
    if (callbacks.readout_callback)
        callbacks.readout_callback(QVariant::fromValue(record));
    return record;
}

bool EngineCore::communicate(const char *what, const EngineCallbacks &callbacks, const std::function<void()> &operation)
{
    try {
        operation();
        return true;
    } catch (const zentrel::SerialError &error) {
        // Any lease the operation held was released while the exception unwound, which closed the
        // failed channel; the switch-off below therefore opens a new one. Exceptions of unrelated
        // types pass through to the caller.
        rootLog().warning(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(error.what())));
        emitMessage(callbacks, kCommunicationError);
        switchOffQuietly();
        return false;
    }
}

void EngineCore::switchOffQuietly() noexcept
{
    try {
        switchOff();
    } catch (const std::exception &error) {
        rootLog().warning(QStringLiteral("Switching the output off after a failure failed too: ") +
                          QString::fromUtf8(error.what()));
    }
}

void EngineCore::warnIfInverted(int pixel, const MetricRecord &figures, double illumination,
                                const EngineCallbacks &callbacks)
{
    // A sweep that looks right does not use up the pixel's one message; a later inverted one is
    // still reported.
    if (!Metrics::looksInverted(figures, illumination) || m_toldInverted.contains(pixel))
        return;
    m_toldInverted.insert(pixel);
    emitMessage(callbacks,
                QStringLiteral("Pixel %1 looks inverted: check the wiring or the Inverted setting").arg(pixel));
}
