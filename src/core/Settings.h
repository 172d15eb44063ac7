#pragma once

#include "core/SettingsRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// The settings record read once into a struct per section, shared by the engines, presenters and
// file writers. A key the record lacks takes the value the settings table gives an absent key, so
// the defaults live in the table alone. The section names and the fixed texts live here.
namespace Settings {

extern const QString kSystem;     // "SYSTEM"
extern const QString kJV;         // "JV"
extern const QString kLifetime;   // "LIFETIME"
extern const QString kStabilised; // "STABILISED"
extern const QString kDevice;     // "DEVICE"
extern const QString kSave;       // "SAVE"

// The profile a tab writes from its panels and loads at start: "Last Used".
extern const QString kDefaultProfile;

// The sampling-rate setting's index (0..8) as the readings the instrument averages: 128 .. 32768.
constexpr int samplingRate(int osr) { return 1 << (osr + 7); }
constexpr int kSamplingRates = 9;

struct System
{
    QString address;
    int smu_no;
    int i_range; // 0: auto-ranging, else the instrument's range 1..5
    int osr;     // the sampling-rate index, 0..8
    int samplingRate() const { return Settings::samplingRate(osr); }
    static System of(const SettingsRecord &record);
};

struct Sweep
{
    double start_v;
    double end_v;
    double inc_v;
    double settle_time;  // s
    double illumination; // mW/cm2
    bool hysteresis;
    static Sweep of(const SettingsRecord &record);
};

struct Lifetime
{
    enum Hold { ShortCircuit = 0, MaximumPower = 1, OpenCircuit = 2, TrackedMaximumPower = 3 };
    double duration; // h
    double interval; // min
    int hold_v;      // a Hold
    int t80_cycles;  // valid cycles in a row at or below 80 % that make a fall
    // The tracked hold: its voltage range, step (V) and settle time (s).
    double mpp_sweep_start;
    double mpp_sweep_end;
    double mpp_step;
    double mpp_settle;
    // "Short-Circuit", "Maximum Power", "Open-Circuit", "Maximum Power Point (tracked)": as the
    // panel lists them and files say them.
    static const QStringList &holdNames();
    static Lifetime of(const SettingsRecord &record);
};

struct Stabilised
{
    double voltage;  // V
    double duration; // min
    double interval; // s
    bool tracking;   // mode 1: the maximum power point is tracked
    bool mpp_from_sweep;
    double mpp_sweep_start;
    double mpp_sweep_end;
    double mpp_step;
    double mpp_settle;   // s
    double illumination; // mW/cm2
    double drift_limit;  // %/min
    static Stabilised of(const SettingsRecord &record);
};

struct Device
{
    bool manual; // switching 1: the operator connects each pixel
    QList<int> pixel_list;
    double pixel_area; // cm2
    bool inverted;
    static Device of(const SettingsRecord &record);
};

struct Save
{
    bool auto_save;
    QString directory;
    QString device; // the label every file name starts with
    static Save of(const SettingsRecord &record);
};

} // namespace Settings
