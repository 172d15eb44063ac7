#pragma once

#include "models/Records.h"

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

} // namespace Metrics
