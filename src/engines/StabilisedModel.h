#pragma once

#include "core/Records.h"
#include "engines/EngineCore.h"
#include "engines/Metrics.h"
#include "engines/ThreadWorker.h"

#include <algorithm>
#include <functional>

// One stabilised-current run: each selected pixel held at one voltage, or at its maximum power point
// found by a short sweep (or from a given voltage) and tracked by perturb and observe within the
// operator's voltage range, each voltage read a settle time after it is set, while voltage and
// current are read at a fixed interval for a set time, every reading reported as it comes. Pool
// thread, through a Worker; one StabilisedModel serves every stabilised run.
class StabilisedModel : public EngineCore
{
public:
    explicit StabilisedModel(InstrumentLink::DeviceFactory factory = InstrumentLink::realDevices(),
                             Clock &clock = Clock::steady());

    // Throws std::runtime_error "No SMU selected" before any instrument contact, and
    // PartialResultError (carrying the readings so far) when a failure ends the run.
    StabilisedResult measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks);
    Worker::Function runner();

    std::optional<QString> updateSettings(const SettingsRecord &settings);
    // Applies the cell voltage.
    void applyVoltage(double voltage);

    // The voltages of the short sweep that finds where tracking starts: 20 mV apart, near enough
    // for the tracking to close the rest in a few steps.
    static constexpr double kTrackingSweepStep = 0.02;
    // A tracked pixel whose power stays below kNoPower (W/cm2) for kNoPowerReadings readings in a
    // row gives none (an open contact, a cell wired the other way): its tracking stops.
    static constexpr double kNoPower = Metrics::StabilisedOutput::kNoPower;
    static constexpr int kNoPowerReadings = 10;

private:
    enum class SeriesEnd { Done, Stopped };
    struct TrackingStart
    {
        double voltage = 0;                // V, the cell's
        std::optional<MetricRecord> sweep; // the figures of the sweep it came from
    };

    // Reads one pixel's series into the result. A pixel without a reading, or whose tracking found
    // no power, is reported and ends Done, so the run goes on with the next.
    SeriesEnd series(int pixel, StabilisedResult &result, const EngineCallbacks &callbacks);

    // A reading from command, one range up at a time while auto-ranging finds none: nothing when
    // the current is beyond the top range (or beyond the fixed one).
    std::optional<Reading>
    rangedReading(const std::function<std::optional<std::pair<double, double>>(zentrel::Device &)> &command);
    // Where tracking starts: the maximum power point of a short sweep over the tracking range, or
    // the set voltage; nothing when a stop request ended the sweep.
    std::optional<TrackingStart> trackingStart(int pixel, const EngineCallbacks &callbacks);
    // "in 5 mV steps, each read 2.0 s after it is set, within 0.000 to 1.200 V"
    QString trackingTerms() const;

    double m_setVoltage = 0;
    double m_duration = 0;     // s
    double m_interval = 0;     // s
    double m_illumination = 0; // W/cm2
    struct Tracking
    {
        bool on = false;
        bool fromSweep = true;
        double sweepStart = 0; // V, the cell's; the sweep's ends are the tracking's limits
        double sweepEnd = 0;
        double step = 0;
        double settle = 0;  // s from setting a voltage to reading it
        double voltage = 0; // the start when not from a sweep

        double lowest() const { return std::min(sweepStart, sweepEnd); }
        double highest() const { return std::max(sweepStart, sweepEnd); }
    };
    Tracking m_tracking;
};
