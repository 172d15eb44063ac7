/*
 * Reads the light and temperature sensors by routing them through the switch board to the source
 * channel, held at 0 V on a fixed range, and measuring the current. Each step is followed by a
 * wait on the device's clock before the next command. One measureTempPD takes a block of readings
 * per sensor and switches the output itself; the other takes a single pair within a longer run and
 * leaves the output on. Both turn the temperature sensor's current into degrees with
 * celsiusFromCurrent.
 */
#include "engines/SensorReadout.h"

#include "engines/EngineTiming.h"
#include "instrument/Errors.h"
#include "instrument/SmartboardCommandsV1.h"

#include <cmath>

namespace {

constexpr int kSensorRange = 3; // "2000 uA"

void pause(const zentrel::Device &device, std::chrono::milliseconds wait) { device.clock().sleepFor(wait); }

// A sensor's current through the switch board. No reading at all most likely means no board.
double sensorCurrent(const InstrumentLink &link, zentrel::Device &device)
{
    try {
        return link.measureCurrent(device);
    } catch (const zentrel::ValueError &error) {
        throw zentrel::ValueError(std::string("No reading from the switch board's light and temperature sensors (") +
                                  error.what() +
                                  "): check that the switch board is connected, or choose Manual pixel switching");
    }
}

} // namespace

SensorReadout::SensorReadout(const InstrumentLink &link, const std::atomic<bool> &stop) : m_link(link), m_stop(stop) {}

// Amps to nanoamps, divided by 227 nA per kelvin, less 273.15: 67.68 uA is 67680 nA, so 298.15 K
// or 25 C. No current gives -273.15 C, which isCellTemperature turns down.
double SensorReadout::celsiusFromCurrent(double amps)
{
    const double kelvin = 1000 * std::fabs(amps) * 1000000.0 / 227;
    return kelvin - 273.15;
}

ReadoutRecord SensorReadout::measureTempPD() const
{
    ReadoutRecord record;
    const auto device = m_link.open();
    SmartboardCommandsV1::reset(*device);
    pause(*device, EngineTiming::kAfterReset);
    SmartboardCommandsV1::setDevice(*device, QStringLiteral("pd"));
    pause(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("voltage"), 0);
    pause(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("range"), kSensorRange);
    pause(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("enabled"), 1);
    pause(*device, EngineTiming::kAfterReadoutEnable);
    for (int i = 0; i < kReadings; ++i) {
        // Tested before each reading, so a stop in this loop returns a record with some light
        // readings and no temperatures.
        if (m_stop.load())
            return record;
        record.pd << sensorCurrent(m_link, *device);
    }
    SmartboardCommandsV1::setDevice(*device, QStringLiteral("temp"));
    pause(*device, EngineTiming::kAfterSetting);
    for (int i = 0; i < kReadings; ++i) {
        if (m_stop.load())
            return record;
        record.temp << celsiusFromCurrent(sensorCurrent(m_link, *device));
    }
    m_link.set(*device, QStringLiteral("enabled"), 0);
    pause(*device, EngineTiming::kAfterReadoutEnable);
    return record;
}

// Both limits are themselves excluded: -60 and 150 give false.
bool SensorReadout::isCellTemperature(double celsius)
{
    constexpr double kColdestCell = -60;
    constexpr double kHottestCell = 150;
    return celsius > kColdestCell && celsius < kHottestCell;
}

LifetimeReadout SensorReadout::measureTempPD(Clock::time_point start, bool switchOn) const
{
    LifetimeReadout record;
    const auto device = m_link.open();
    // The output may already be on here, so the channel is brought to 0 V before the switch board
    // is reset and routed to a sensor.
    m_link.set(*device, QStringLiteral("voltage"), 0);
    pause(*device, EngineTiming::kAfterSetting);
    m_link.set(*device, QStringLiteral("range"), kSensorRange);
    pause(*device, EngineTiming::kAfterSetting);
    if (switchOn) {
        m_link.set(*device, QStringLiteral("enabled"), 1);
        pause(*device, EngineTiming::kAfterReadoutEnable);
    }
    SmartboardCommandsV1::reset(*device);
    pause(*device, EngineTiming::kAfterReset);
    SmartboardCommandsV1::setDevice(*device, QStringLiteral("pd"));
    pause(*device, EngineTiming::kAfterSetting);
    // Stamped once the photodiode is routed and settled: the time is that of the light reading,
    // and the temperature follows at least one settling wait later.
    record.time = device->clock().secondsSince(start);
    record.pd = sensorCurrent(m_link, *device);
    SmartboardCommandsV1::setDevice(*device, QStringLiteral("temp"));
    pause(*device, EngineTiming::kAfterSetting);
    record.temp = celsiusFromCurrent(sensorCurrent(m_link, *device));
    return record;
}
