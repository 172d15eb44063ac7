#pragma once

#include "core/GrowingSeries.h"
#include "engines/DiodeFitQueue.h"
#include "engines/EngineCore.h"
#include "engines/ThreadWorker.h"

#include <vector>

// What the J-V and lifetime engines share beyond the core: the JV sweep settings, the pixel
// set-up before a forward sweep, one step's reading, and the step loop of a sweep.
class SweepEngine : public EngineCore
{
public:
    // What a step gave: a reading, none (its current beyond every range it may use: nothing is
    // recorded for that voltage), or a stop request that cut its settle time short.
    struct Step
    {
        enum class Outcome { Read, NoReading, Stopped };
        Outcome outcome = Outcome::Stopped;
        Reading reading;
    };

    Step measurePoint(double voltage);

    // The set voltages of a forward sweep (a reverse sweep takes them backwards): step k is
    // start + k x increment, rounded to 1 nV, and the end is included when it lies a whole number
    // of steps from the start (to within 1e-9 of a step). increment has the sign of end - start.
    static std::vector<double> sweepVoltages(double start, double end, double increment);
    // The steps of a sweep with these settings, whatever the increment's sign (the run turns it
    // towards the end), as a tab counts them for its progress.
    static int stepCount(double start, double end, double increment);

    // The core's problems, then a sweep that cannot be made (no increment, start and end equal).
    std::optional<QString> settingsProblem(const SettingsRecord &settings) const override;

protected:
    // The two sweep errors end in a full stop when fullStops.
    SweepEngine(InstrumentLink::DeviceFactory factory, Clock &clock, bool fullStops);

    // SYSTEM, DEVICE and JV.
    std::optional<QString> updateSweepSettings(const SettingsRecord &settings);
    // Set-up and, when auto-ranging, the range search of a forward entry (a serial failure throws).
    void setUpPixel(int pixel);
    // Steps the voltage over the pixel text's sweep, appending each reading and calling onPoint
    // after it; false when a stop request ended the sweep.
    bool stepSweep(const SweepId &id, GrowingSeries<double> &voltages, GrowingSeries<double> &densities,
                   const std::function<void()> &onPoint, const EngineCallbacks &callbacks);
    // Starts the diode fit of a finished sweep (dark without illumination); it reaches the fit
    // callback when done, and m_fits.takeAll() hands it over.
    void startFit(const SweepId &id, const SeriesView<double> &voltage, const SeriesView<double> &density,
                  std::optional<double> celsius, const EngineCallbacks &callbacks);

    double m_startV = 0;
    double m_endV = 0;
    double m_incV = 0;
    double m_settleTime = 0;
    double m_illumination = 0;
    bool m_hysteresis = false;
    QVector<SweepId> m_sweeps;
    DiodeFitQueue m_fits;

private:
    const bool m_fullStops;
};
