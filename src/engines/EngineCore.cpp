#include "engines/EngineCore.h"

#include "engines/EngineTiming.h"
#include "engines/Metrics.h"

#include "instrument/SmartboardCommandsV1.h"
#include "instrument/Errors.h"

#include <iostream>
#include <thread>

const QString EngineCore::kCommunicationError = QStringLiteral("Error communicating with system.");

EngineCore::EngineCore(InstrumentLink::DeviceFactory factory)
    : m_link(std::move(factory)), m_ranging(m_link, m_stop), m_readout(m_link, m_stop)
{
    m_link.setStopFlag(&m_stop); // a stop ends a wait on a silent instrument, not only its bound
}

void EngineCore::setStop()
{
    {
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

std::optional<QString> EngineCore::updateSystemAndDevice(const SettingsRecord &settings)
{
    m_toldInverted.clear();
    const int smu = settings.toInt(QStringLiteral("SYSTEM"), QStringLiteral("smu_no"), -1);
    if (smu != 0 && smu != 1)
        return QStringLiteral("No SMU selected");
    const QString address = settings.toText(QStringLiteral("SYSTEM"), QStringLiteral("address"));
    // Before any contact: an address read as something it is not would reach another instrument.
    if (const auto problem = InstrumentLink::addressProblem(address))
        return problem;
    m_link.configure(address, QStringLiteral("smu%1").arg(smu + 1));
    m_ranging.configure(settings.toInt(QStringLiteral("SYSTEM"), QStringLiteral("i_range")));
    m_osr = settings.toInt(QStringLiteral("SYSTEM"), QStringLiteral("osr")) + 1;

    m_switching = settings.toInt(QStringLiteral("DEVICE"), QStringLiteral("switching")) == 1 ? Switching::Manual
                                                                                             : Switching::Automated;
    m_pixelList = settings.toPixelList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    m_pixelArea = settings.toDouble(QStringLiteral("DEVICE"), QStringLiteral("pixel_area"), 1.0);
    m_inverted = settings.toInt(QStringLiteral("DEVICE"), QStringLiteral("inverted")) == 1;
    return std::nullopt;
}

bool EngineCore::waitForSwitch(int pixel, const std::function<void(int)> &switch_callback)
{
    m_switchClicked.store(false);
    if (switch_callback)
        switch_callback(pixel);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait(lock, [this] { return m_switchClicked.load() || m_stop.load(); });
    return !m_stop.load();
}

bool EngineCore::waitUnlessStopped(std::chrono::duration<double> duration)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    return !m_wake.wait_until(lock, until, [this] { return m_stop.load(); });
}

void EngineCore::initialiseDevice(int pixel, double voltage)
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("range"), m_ranging.instrumentRange());
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("osr"), m_osr);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("voltage"), voltage);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    if (automated()) {
        SmartboardCommandsV1::reset(*device);
        std::this_thread::sleep_for(EngineTiming::kAfterReset);
        SmartboardCommandsV1::setPixel(*device, pixel);
        std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    }
    m_link.set(*device, QStringLiteral("enabled"), 1);
    std::this_thread::sleep_for(EngineTiming::kAfterEnable);
}

void EngineCore::switchOff()
{
    const auto device = m_link.open();
    m_link.set(*device, QStringLiteral("voltage"), 0);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("enabled"), false);
    std::this_thread::sleep_for(EngineTiming::kAfterSetting);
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
        std::cerr << what << " failed: " << error.what() << std::endl;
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
        std::cerr << "Switching the output off after a failure failed too: " << error.what() << std::endl;
    }
}

void EngineCore::warnIfInverted(int pixel, const MetricRecord &figures, double illumination, const EngineCallbacks &callbacks)
{
    if (!Metrics::looksInverted(figures, illumination) || m_toldInverted.contains(pixel))
        return;
    m_toldInverted.insert(pixel);
    emitMessage(callbacks, QStringLiteral("Pixel %1 looks inverted: check the wiring or the Inverted setting").arg(pixel));
}
