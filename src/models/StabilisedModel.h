#pragma once

#include "models/EngineCore.h"
#include "models/Records.h"

#include "util/ThreadWorker.h"

// One stabilised-current run: each selected pixel held at one voltage, or at its maximum power point
// found by a short sweep (or from a given voltage) and tracked by perturb and observe, while voltage
// and current are read at a fixed interval for a set time, every reading reported as it comes. Pool
// thread, through a Worker; one StabilisedModel serves every stabilised run.
class StabilisedModel : public EngineCore
{
public:
    struct Reading
    {
        double voltage = 0;
        double current = 0;
        double current_density = 0;
    };

    explicit StabilisedModel(InstrumentLink::DeviceFactory factory = InstrumentLink::realDevices());

    // Throws std::runtime_error "No SMU selected" before any instrument contact, and
    // PartialResultError (carrying the readings so far) when a failure ends the run.
    StabilisedResult measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks);
    Worker::Function runner();

    std::optional<QString> updateSettings(const SettingsRecord &settings);
    // One reading at the voltage already applied; throws when the answer holds no value pair.
    Reading measureJV();
    // Applies the cell voltage and reads; throws when the answer holds no value pair.
    Reading readingAt(double voltage);
    // Applies the cell voltage.
    void applyVoltage(double voltage);

    // The voltages of the short sweep that finds where tracking starts: 20 mV apart, near enough
    // for the tracking to close the rest in a few steps.
    static constexpr double kTrackingSweepStep = 0.02;


private:
    // Reads one pixel's series into the result; false when a stop request ended it.
    bool series(int pixel, StabilisedResult &result, const EngineCallbacks &callbacks);

    // The cell's reading from the instrument's answer to command; throws when it holds no value pair.
    Reading reading(const std::optional<std::pair<double, double>> &pair, const char *command) const;
    // Where tracking starts: the maximum power point of a short sweep, or the set voltage; nothing
    // when a stop request ended the sweep.
    std::optional<double> trackingStart(int pixel, const EngineCallbacks &callbacks);

    double m_setVoltage = 0;
    double m_duration = 0; // s
    double m_interval = 0; // s
    struct Tracking
    {
        bool on = false;
        bool fromSweep = true;
        double sweepStart = 0; // V, the cell's
        double sweepEnd = 0;
        double step = 0;
        double voltage = 0; // the start when not from a sweep
    };
    Tracking m_tracking;
};
