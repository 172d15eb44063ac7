#pragma once

#include "core/GrowingSeries.h"
#include "core/SweepId.h"

#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVector>

#include <algorithm>
#include <optional>

// The figures of one sweep. Units: % (pce, ff), A/cm2 (jsc, p_max_j), V (voc, p_max_v),
// W/cm2 (p_max), ohm cm2 (shunt, series). The lifetime engine leaves p_max_v and p_max_j out.
struct MetricRecord
{
    double pce = 0;
    double ff = 0;
    double jsc = 0;
    double voc = 0;
    double p_max = 0;
    double p_max_v = 0;
    double p_max_j = 0;
    double shunt = 0;
    double series = 0;
};

// Photodiode currents (A, sign kept) and temperatures (degrees C) of the light and temperature
// readouts of a run, in reading order.
struct ReadoutRecord
{
    QVector<double> pd;
    QVector<double> temp;

    bool empty() const { return pd.isEmpty() && temp.isEmpty(); }
};

// The lifetime engine's readout: seconds since the run began, one photodiode current (A) and one
// temperature (degrees C).
struct LifetimeReadout
{
    double time = 0;
    double pd = 0;
    double temp = 0;
};

// The single-diode model of a curve, J = J0 (exp((V - J Rs) / (n Vt)) - 1) + (V - J Rs) / Rsh - Jph.
// Units: J0 A/cm2, Rs and Rsh ohm cm2, Jph A/cm2 (0 for a dark curve).
struct DiodeParameters
{
    double n = 0;
    double j0 = 0;
    double rs = 0;
    double rsh = 0;
    double jph = 0;
};

// A sweep's diode fit: the parameters and their standard errors, or why there are none.
struct DiodeFitRecord
{
    std::optional<QString> noFit; // why there are no numbers, when there are none
    DiodeParameters value;
    DiodeParameters error;            // standard errors from the fit's covariance (jph's 0 for a dark curve)
    double rms = 0;                   // RMS residual over Jsc (over the largest currents' for a dark curve)
    double celsius = 0;               // the temperature the fit took
    bool measuredTemperature = false; // false: 25 C assumed
    bool dark = false;
    // A resistance the curve does not fix (a shunt too large, or a series resistance too small, to
    // change it measurably) is said as the bound the curve sets; its value (infinite for no shunt at
    // all) and error are only the model's.
    std::optional<double> rsAtMost;   // ohm cm2
    std::optional<double> rshAtLeast; // ohm cm2
    int outliers = 0;                 // points left out of the fit as outlying
};

// One sweep: voltages (V) and current densities (A/cm2), one per step, and its figures once the
// sweep has finished. The lists are O(1) snapshots of the engine's growing series.
struct SweepData
{
    SeriesView<double> voltage;
    SeriesView<double> current_density;
    std::optional<MetricRecord> metrics;
    std::optional<DiodeFitRecord> diode_fit; // after the sweep has finished
};

// A J-V run's result: the readout (automated switching only) and each sweep in the order measured
// (1, 1 reverse, 2, ...).
struct JVResult
{
    std::optional<ReadoutRecord> pd_temp;
    QVector<QPair<SweepId, SweepData>> sweeps;

    const SweepData *sweep(const SweepId &id) const
    {
        for (const auto &entry : sweeps) {
            if (entry.first == id)
                return &entry.second;
        }
        return nullptr;
    }
    SweepData *sweep(const SweepId &id)
    {
        return const_cast<SweepData *>(static_cast<const JVResult *>(this)->sweep(id));
    }
};

// One pixel's stabilised series: seconds since the pixel's own start, measured volts, A/cm2, and
// the figures of the sweep its tracking started from, when it had one.
struct StabilisedRecord
{
    SeriesView<double> time;
    SeriesView<double> voltage;
    SeriesView<double> current_density;
    std::optional<MetricRecord> start_sweep;
};

// A stabilised run's result: the readout before the first pixel (automated switching only) and each
// pixel's series in the order measured.
struct StabilisedResult
{
    std::optional<ReadoutRecord> pd_temp;
    QVector<QPair<int, StabilisedRecord>> pixels;
};

// A pixel's hold at its tracked maximum power point between two cycles, over its readings: the
// mean voltage (V, the cell's) and the mean, least and greatest power density it gave (W/cm2, as
// generated).
struct HoldRecord
{
    double voltage = 0;
    double power = 0;
    double least = 0;
    double greatest = 0;
    int readings = 0;

    void add(double volts, double generated)
    {
        least = readings == 0 ? generated : std::min(least, generated);
        greatest = readings == 0 ? generated : std::max(greatest, generated);
        voltage += (volts - voltage) / (readings + 1);
        power += (generated - power) / (readings + 1);
        ++readings;
    }
};

// One sweep of a lifetime cycle: seconds from the run's start to the sweep's start, its lists, and
// its figures once complete (the lifetime files use seven of them).
struct LifetimeSweep
{
    double time = 0;
    SeriesView<double> voltage;
    SeriesView<double> current_density;
    std::optional<MetricRecord> metrics;
    // False when the figures of a sweep under light could not be found (no Voc, no efficiency): the
    // cycle is left out of the sweep's trends and T80.
    bool figures_found = true;
    // The pixel's tracked hold that led up to this sweep (since the cycle before), when there was one.
    std::optional<HoldRecord> hold_before;
    std::optional<DiodeFitRecord> diode_fit;
};

// One completed lifetime cycle: every sweep in order, the readout taken at the
// cycle's start (automated switching only), and when the next cycle is due (seconds from the
// run's start).
struct CycleRecord
{
    QVector<QPair<SweepId, LifetimeSweep>> sweeps;
    std::optional<LifetimeReadout> stats;
    double next_due = 0;
    std::optional<double> hold_v; // the voltage held until the next cycle; none when cycles follow at once
    bool hold_tracked = false;    // each pixel held at its tracked maximum power point until the next cycle
    // No sweeps were measured: the sweeps carry only the tracked hold after the run's last cycle, up
    // to its end or stop (their time: when it ended).
    bool closing = false;

    LifetimeSweep *sweep(const SweepId &id)
    {
        for (auto &entry : sweeps) {
            if (entry.first == id)
                return &entry.second;
        }
        return nullptr;
    }
};

Q_DECLARE_METATYPE(MetricRecord)
Q_DECLARE_METATYPE(DiodeFitRecord)
Q_DECLARE_METATYPE(ReadoutRecord)
Q_DECLARE_METATYPE(LifetimeReadout)
Q_DECLARE_METATYPE(SweepData)
Q_DECLARE_METATYPE(JVResult)
Q_DECLARE_METATYPE(StabilisedRecord)
Q_DECLARE_METATYPE(StabilisedResult)
Q_DECLARE_METATYPE(LifetimeSweep)
Q_DECLARE_METATYPE(CycleRecord)
