#pragma once

#include "core/Records.h"
#include "core/Settings.h"
#include "engines/SweepEngine.h"

#include <chrono>
#include <map>

// A lifetime run: the J-V sweeps of every selected pixel repeated at a fixed interval for a set
// duration, the cells held at short circuit, maximum power or open circuit between cycles, or each
// at its own maximum power point tracked from its last sweep's, each completed cycle handed over as
// one record. The one channel holds one pixel at a time, so tracked pixels take turns: each is set,
// read after the settle time and stepped, then the next (the others are open meanwhile). Pool thread, through a Worker;
// one LifetimeModel serves every lifetime run.
class LifetimeModel : public SweepEngine
{
public:
    // What happens when the link fails in a cycle (a replugged cable, a rebooted instrument): the
    // cycle is left out and the set-up is tried again after pauses that double from firstPause to
    // longestPause, until it works or giveUpAfter has passed since the failure. An instrument that
    // answers the set-up but fails lostCyclesLimit cycles in a row ends the run all the same.
    struct ReconnectPolicy
    {
        std::chrono::milliseconds firstPause = std::chrono::seconds(5);
        std::chrono::milliseconds longestPause = std::chrono::seconds(60);
        std::chrono::milliseconds giveUpAfter = std::chrono::minutes(10);
        int lostCyclesLimit = 5;
    };

    explicit LifetimeModel(InstrumentLink::DeviceFactory factory = InstrumentLink::realDevices(),
                           Clock &clock = Clock::steady());

    void setReconnectPolicy(const ReconnectPolicy &policy) { m_reconnect = policy; }

    // True when the run ended by its schedule, false when stopped or the run's set-up failed.
    // Throws std::runtime_error for invalid settings, and any failure within a cycle after one
    // best-effort switch-off (the cycles before it have been handed over), a link failure only
    // once the instrument stayed unreachable past the policy's bound.
    bool measurement(const SettingsRecord &settings, const EngineCallbacks &callbacks);
    Worker::Function runner();

    std::optional<QString> updateSettings(const SettingsRecord &settings);
    // Range, oversampling, board reset and output on. Throws on a channel failure.
    void initialiseSMU();
    // The sweeps of one cycle, cut short by a stop request; each finished sweep's diode fit started,
    // at the cell's temperature when it was read.
    CycleRecord performJVSweep(Clock::time_point start, std::optional<double> celsius,
                               const EngineCallbacks &callbacks);
    // Holds every pixel of the run at the mean of the cycle's hold candidates (0 V when there are
    // none). Throws on a channel failure.
    void setHold();
    // Holds pixels at a voltage (the cell's) on the top range, output on. Throws on a channel failure.
    void applyHold(double voltage, const QList<int> &pixels);
    double holdVoltage() const;

    // "0.651", "1.0", "1e-05": three significant digits as the hold message shows them.
    static QString holdText(double volts);

private:
    enum class Reconnection { Restored, Stopped, GaveUp };

    // One cycle: readout, sweeps, hand-over, hold. A failure anywhere before the hand-over leaves the
    // cycle out. nextDue: seconds from the run's start to the next cycle, handed over with this one.
    // True when the cycle was handed over; false when a stop request cut it short.
    bool runCycle(Clock::time_point start, double nextDue, const EngineCallbacks &callbacks);
    // After a link failure: waits and tries the set-up again by the policy, saying so in messages.
    // what: the failure as the operator reads it ("Lost the instrument").
    Reconnection reconnect(const std::exception &failure, const EngineCallbacks &callbacks, const QString &what);
    // Tracks each pixel's maximum power point, in turns, until `until` (s from start) or a stop;
    // each pixel's readings go to m_held. Throws on a channel failure.
    void trackHold(Clock::time_point start, double until, const EngineCallbacks &callbacks);
    // Hands over the tracked hold since the last cycle, when there is one, as a closing record.
    void handOverLastHold(Clock::time_point start, const EngineCallbacks &callbacks);
    bool tracked() const { return m_holdPoint == Settings::Lifetime::TrackedMaximumPower; }

    ReconnectPolicy m_reconnect;
    double m_duration = 0; // s
    double m_interval = 0; // s
    int m_holdPoint = 1;
    std::vector<double> m_holdCandidates;
    struct Tracking
    {
        double lowest = 0; // V, the cell's
        double highest = 0;
        double step = 0;
        double settle = 0; // s
    };
    Tracking m_tracking;
    std::map<int, double> m_trackFrom; // pixel: its last sweep's maximum power voltage
    std::map<int, HoldRecord> m_held;  // pixel: its tracked hold since the last cycle
    bool m_anyFigures = false;         // some sweep of the run gave figures that count
    // The output is on as the run's set-up or a hold left it: the next cycle's readout finds it so.
    bool m_holding = false;
};
