#pragma once

#include "core/Records.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

// Solar-cell figures of one sweep. Voltages in V, current densities in A/cm2 with the instrument's
// sign (negative while an illuminated cell generates), illumination in W/cm2.
namespace Metrics {

// All nine figures. A sweep recorded from high to low voltage is reversed first. When the
// illumination is not above 0 (a dark curve) Voc, FF, PCE and the series resistance are not numbers.
MetricRecord calculateMetrics(std::vector<double> voltage, std::vector<double> current_density, double illumination);

// (jsc, shunt) from a straight-line fit of up to nine points around 0 V; jsc is the density
// measured at exactly 0 V when there is one. Lists in ascending sweep order.
std::pair<double, double> calculateJscRsh(const std::vector<double> &voltage,
                                          const std::vector<double> &current_density);

// (voc, series) from a quadratic fit of up to eight points around zero current.
std::pair<double, double> calculateVocRs(const std::vector<double> &voltage,
                                         const std::vector<double> &current_density);

// Whether a sweep's figures under light are those of a solar cell, and so count for its trends and
// T80: a generating short-circuit current (negative), a Voc above 0 within the sweep's voltages
// (lowest to highest), a fill factor between 0 and 100 % and a PCE above 0, all numbers. An open
// contact's noise or a reversed cell gives none of that. A dark curve's always count (it has no
// efficiency to find).
bool figuresFound(const MetricRecord &m, double illumination, double lowest, double highest);

// Whether a sweep's figures look like a cell wired the other way round (or the Inverted setting
// wrong): under light its short-circuit current has the sign of a generating cell of the other
// polarity and it gives its greatest power at no positive voltage.
bool looksInverted(const MetricRecord &m, double illumination);

// A tracked pixel's stabilised output: the means of its power density (W/cm2, as generated) and
// voltage over the last 30 s of its series, or over its last tenth when it lasted under 300 s, the
// efficiency that power gives under the illumination (W/cm2), and how far it can be trusted. Figures
// that cannot be had are not numbers: the PCE of a dark hold, the drift of a window of one reading.
struct StabilisedOutput
{
    // Below this averaging window (s), that is a hold under 300 s, the output is not stabilised.
    static constexpr double kMinimumWindow = 30.0;
    // A mean power under this (W/cm2) is none: a pixel that gives no power under light has no figures.
    static constexpr double kNoPower = 1e-6;

    double power = 0;
    double voltage = 0;
    double pce = 0;    // %
    double window = 0; // s averaged over
    double spread = 0; // W/cm2, standard deviation of the power over the window
    double drift = 0;  // %/min, the power's least-squares slope over the window against its mean
    // %, the mean power over the greatest of the sweep tracking started from, when it had one.
    std::optional<double> tracking_efficiency;

    double driftLimit = 0; // %/min

    // Held long enough, and drifting no more than the limit either way.
    bool stabilised() const { return window >= kMinimumWindow && std::fabs(drift) <= driftLimit; }
};
// Nothing for a series without readings, or one that gave no power under light.
std::optional<StabilisedOutput> stabilisedOutput(const StabilisedRecord &record, double illumination,
                                                 double driftLimit);

// How much a forward and a reverse sweep of one pixel disagree: (PCE reverse - PCE forward) / PCE
// reverse, positive when the reverse sweep gives more; nothing when the reverse PCE is zero or
// either PCE is not a number.
std::optional<double> hysteresisIndex(double pceForward, double pceReverse);

} // namespace Metrics
