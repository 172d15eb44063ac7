#pragma once

#include <QString>

namespace sim {

// The Kelvin temperature of 0 degrees Celsius.
constexpr double kZeroCelsius = 273.15;

// Single-diode parameters of one pixel, area-normalised: J = J0 (exp(Vd / (n Vt)) - 1) + Vd / Rsh - Jph,
// with Vd = V - J Rs. Photocurrent at one sun; it scales linearly with the light level.
struct PixelParameters
{
    double jph; // photocurrent density at 1 sun, A/cm2
    double j0;  // dark saturation current density, A/cm2
    double n;   // ideality factor
    double rs;  // series resistance, ohm cm2
    double rsh; // shunt resistance, ohm cm2
};

// The eight pixels' parameters (a slightly uneven substrate; pixel 8 is the weakest).
const PixelParameters &defaultPixel(int pixel);
QString describePixels();

// Thermal voltage kT/q at a temperature in degrees Celsius.
double thermalVoltage(double celsius);

// The current density (A/cm2, the instrument's sign: negative while the cell generates) at the
// terminal voltage, solved exactly from the implicit single-diode equation.
double cellCurrentDensity(const PixelParameters &pixel, double voltage, double suns, double celsius);

} // namespace sim
