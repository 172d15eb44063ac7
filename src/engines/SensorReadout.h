#pragma once

#include "core/Records.h"
#include "engines/InstrumentLink.h"

#include <atomic>
#include <chrono>

// The light and temperature readout through the switch board: the channel at 0 V on its 2 mA
// range measures the photodiode, then the temperature sensor. Automated switching only; it uses
// the run's channel. Engine thread.
class SensorReadout
{
public:
    static constexpr int kReadings = 10;

    SensorReadout(const InstrumentLink &link, const std::atomic<bool> &stop);

    // J-V and stabilised runs: ten readings of each sensor, output switched on and off around them.
    // A stop request ends it at the next reading with what was read so far (the output left on for
    // the engine's switch-off).
    ReadoutRecord measureTempPD() const;
    // Lifetime runs: one reading of each, stamped with the seconds since start (on the link's clock);
    // the output stays on.
    // switchOn: the output is off between cycles (no hold), so it is switched on first; a reading
    // with the output off would be 0 A and -273.15 C.
    LifetimeReadout measureTempPD(Clock::time_point start, bool switchOn) const;

    // The temperature sensor's current (either sign) in degrees Celsius: 227 nA per kelvin.
    static double celsiusFromCurrent(double amps);
    // Whether a temperature read is a cell's under test: a board without a sensor reads absolute
    // zero (-273.15 C), and one read with the output off the same.
    static bool isCellTemperature(double celsius);

private:
    const InstrumentLink &m_link;
    const std::atomic<bool> &m_stop;
};
