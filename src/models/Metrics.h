#pragma once

#include "models/Records.h"

#include <optional>
#include <utility>
#include <vector>

// Solar-cell figures of one sweep. Voltages in V, current densities in A/cm2 with the instrument's
// sign (negative while an illuminated cell generates), illumination in W/cm2.
namespace Metrics {

// All nine figures. A sweep recorded from high to low voltage is reversed first.
MetricRecord calculateMetrics(std::vector<double> voltage, std::vector<double> current_density, double illumination);

// (jsc, shunt) from a straight-line fit of up to nine points around 0 V; jsc is the density
// measured at exactly 0 V when there is one. Lists in ascending sweep order.
std::pair<double, double> calculateJscRsh(const std::vector<double> &voltage, const std::vector<double> &current_density);

// (voc, series) from a quadratic fit of up to eight points around zero current.
std::pair<double, double> calculateVocRs(const std::vector<double> &voltage, const std::vector<double> &current_density);

// A tracked pixel's stabilised output: the means of its power density (W/cm2, as generated) and
// voltage over the last 30 s of its series, or over its last tenth when it lasted under 300 s, and
// the efficiency that power gives under the illumination (W/cm2).
struct StabilisedOutput
{
    double power = 0;
    double voltage = 0;
    double pce = 0;    // %
    double window = 0; // s averaged over
};
std::optional<StabilisedOutput> stabilisedOutput(const StabilisedRecord &record, double illumination);

// How much a forward and a reverse sweep of one pixel disagree: (PCE reverse - PCE forward) / PCE
// reverse, positive when the reverse sweep gives more; nothing when the reverse PCE is zero.
std::optional<double> hysteresisIndex(double pceForward, double pceReverse);

} // namespace Metrics
