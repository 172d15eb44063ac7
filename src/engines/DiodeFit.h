#pragma once

#include <QString>

#include <optional>
#include <vector>

// The single-diode model of a cell, J = J0 (exp((V - J Rs) / (n Vt)) - 1) + (V - J Rs) / Rsh - Jph,
// fitted to a measured J-V curve by least squares. Voltages in V, current densities in A/cm2 with
// the instrument's sign (negative while an illuminated cell generates), resistances in ohm cm2.
namespace DiodeFit {

struct Parameters
{
    double n = 0;   // ideality factor
    double j0 = 0;  // saturation current density, A/cm2
    double rs = 0;  // series resistance, ohm cm2
    double rsh = 0; // shunt resistance, ohm cm2
    double jph = 0; // photocurrent density, A/cm2 (0 for a dark curve)
};

struct Result
{
    std::optional<QString> noFit; // why there are no numbers, when there are none
    Parameters value;
    Parameters error; // standard errors from the fit's covariance (jph's 0 for a dark curve)
    double rms = 0;   // RMS residual over Jsc (over the largest |J| for a dark curve)
    double kelvin = 0;
    bool measuredTemperature = false; // false: 25 C assumed
    bool dark = false;
};

// kT/q at a temperature, V.
double thermalVoltage(double kelvin);

// The model's current density at a voltage, in the explicit form of the Lambert W function.
double current(const Parameters &p, double vt, double voltage);

// Fits n, J0, Rs, Rsh and, under light, Jph (a dark curve has none) from starting values taken from
// the curve. celsius: the cell's measured temperature, when there is one.
Result fit(const std::vector<double> &voltage, const std::vector<double> &density, bool dark,
           std::optional<double> celsius);

} // namespace DiodeFit
