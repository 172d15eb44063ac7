#pragma once

#include "core/Records.h"
#include "core/SettingsRecord.h"
#include "engines/CurrentRanging.h"
#include "engines/InstrumentLink.h"
#include "engines/SensorReadout.h"
#include "engines/ThreadWorker.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

// What the three measurement engines share: the SYSTEM and DEVICE settings, the instrument link
// (one channel for a run, opened again after a failure), current ranging, the sensor readout, pixel set-up, switch-off,
// and the stop and pixel-switch flags with the waits they end. An engine runs on one pool thread;
// setStop and setSwitchClicked are called on the user-interface thread.
class EngineCore
{
public:
    // The message a run gives when the link fails in a step it cannot go on from; the run then ends.
    static const QString kCommunicationError; // "Error communicating with system."

    // The run's waits, pauses and times go by the clock, which must outlive the engine.
    EngineCore(InstrumentLink::DeviceFactory factory, Clock &clock);
    virtual ~EngineCore() = default;
    EngineCore(const EngineCore &) = delete;
    EngineCore &operator=(const EngineCore &) = delete;

    void setStop();
    void setSwitchClicked();

    // Why a run with these settings cannot start, found without the instrument and without
    // touching the engine's state (any thread): a channel other than 0 or 1 ("No SMU selected"),
    // an address that reaches no instrument, and what the engine adds. A run says the same.
    virtual std::optional<QString> settingsProblem(const SettingsRecord &settings) const;

    // A reading as the cell sees it (the Inverted setting applied): V, A, A/cm2.
    struct Reading
    {
        double voltage = 0;
        double current = 0;
        double current_density = 0;

        // The power density the cell generates, W/cm2 (positive while it generates).
        double generated() const { return -voltage * current_density; }
    };

protected:
    // The cell's reading from the instrument's (voltage, current) pair.
    Reading cellReading(std::pair<double, double> pair) const;
    enum class Switching { Automated = 0, Manual = 1 };

    // Takes SYSTEM and DEVICE; settingsProblem's text when the run cannot start.
    std::optional<QString> updateSystemAndDevice(const SettingsRecord &settings);

    bool stopRequested() const { return m_stop.load(); }
    void clearStop() { m_stop.store(false); }
    // Asks the operator to connect the pixel and waits for the acknowledgement; false when a stop
    // request ended the wait instead.
    bool waitForSwitch(int pixel, const std::function<void(int)> &switch_callback);
    // Waits the duration unless a stop request comes first; false when stopped.
    bool waitUnlessStopped(std::chrono::duration<double> duration);

    // Range, oversampling, voltage, board pixel (automated), output on, with their waits.
    void initialiseDevice(int pixel, double voltage);
    // Output to 0 V and off; the board reset with automated switching.
    void switchOff();
    // switchOff after a failure: its own failure only goes to the error stream.
    void switchOffQuietly() noexcept;

    bool automated() const { return m_switching == Switching::Automated; }

    // Runs the operation; a serial-port failure is logged, reported as "Error communicating with
    // system.", followed by a best-effort switch-off, and gives false.
    bool communicate(const char *what, const EngineCallbacks &callbacks, const std::function<void()> &operation);
    static void emitMessage(const EngineCallbacks &callbacks, const QString &text);
    // The light and temperature readout, handed to the readout callback as soon as it is taken.
    ReadoutRecord readout(const EngineCallbacks &callbacks);
    // Says once a run that the pixel's sweep looks like reversed wiring or a wrong Inverted setting.
    void warnIfInverted(int pixel, const MetricRecord &figures, double illumination, const EngineCallbacks &callbacks);

    InstrumentLink m_link;
    CurrentRanging m_ranging;
    SensorReadout m_readout;
    Switching m_switching = Switching::Automated;
    QList<int> m_pixelList;
    double m_pixelArea = 1.0;
    bool m_inverted = false;
    int m_osr = 6;

private:
    QSet<int> m_toldInverted; // the pixels warnIfInverted has named this run
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_switchClicked{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};
