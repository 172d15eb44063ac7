#pragma once

#include "core/Records.h"

#include <QVector>

#include <optional>
#include <vector>

// The single-diode model of a cell, J = J0 (exp((V - J Rs) / (n Vt)) - 1) + (V - J Rs) / Rsh - Jph,
// fitted to a measured J-V curve by least squares. Voltages in V, current densities in A/cm2 with
// the instrument's sign (negative while an illuminated cell generates), resistances in ohm cm2.
namespace DiodeFit {

// kT/q at a temperature, V.
double thermalVoltage(double kelvin);

// The model's current density at a voltage, in the explicit form of the Lambert W function.
double current(const DiodeParameters &p, double vt, double voltage);

// Fits n, J0, Rs, Rsh and, under light, Jph (a dark curve has none) from starting values taken from
// the curve. celsius: the cell's measured temperature, when there is one.
DiodeFitRecord fit(const std::vector<double> &voltage, const std::vector<double> &density, bool dark,
                   std::optional<double> celsius);

// The cell's temperature from the switch board's readings (degrees C): their mean, or nothing when
// there are none or they are no cell's (a board without a sensor reads absolute zero).
std::optional<double> measuredCelsius(const QVector<double> &readings);

} // namespace DiodeFit
