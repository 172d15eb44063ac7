#pragma once

#include "core/Records.h"
#include "engines/SweepEngine.h"
#include "engines/ThreadWorker.h"

#include <chrono>

// One J-V characterisation: for every selected pixel a voltage sweep from start to end (and back,
// with hysteresis), current density at every step, the solar-cell figures of every sweep, and with
// the switch board the light and temperature before the first and after the last pixel. Runs on a
// pool thread through a Worker; one JVModel serves every J-V run of the program.
class JVModel : public SweepEngine
{
public:
    explicit JVModel(InstrumentLink::DeviceFactory factory = InstrumentLink::realDevices(),
                     Clock &clock = Clock::steady());

    // Runs the measurement. Throws std::runtime_error with the operator's message for invalid
    // settings before any instrument contact, and PartialResultError (carrying what was measured)
    // when a failure ends the run.
    JVResult measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks);
    // The Worker function for this engine.
    Worker::Function runner();

    // The error text for invalid settings, or nothing when they are valid.
    std::optional<QString> updateSettings(const SettingsRecord &settings);
    void calculateVoltageRate(Clock::time_point start, Clock::time_point end,
                              const std::function<void(const QString &)> &message_callback) const;

private:
    // The run's readouts and sweeps into result, to its end, a stop or a failure (thrown).
    void measureInto(JVResult &result, const EngineCallbacks &callbacks);
    // The fits of the run's sweeps into their records, once all are done.
    void attachFits(JVResult &result);
    // Sweeps one pixel text into the result; false when a stop request ended it.
    bool sweep(const SweepId &id, JVResult &result, const EngineCallbacks &callbacks);
};
