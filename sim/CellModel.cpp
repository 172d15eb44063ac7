#include "CellModel.h"

#include <array>
#include <cmath>

namespace sim {

namespace {

constexpr double kBoltzmannOverCharge = 8.617333262e-5; // V/K

const std::array<PixelParameters, 8> kPixels = {{
    {0.0215, 1e-12, 1.5, 4.0, 2000.0},
    {0.0212, 1.2e-12, 1.5, 4.5, 1800.0},
    {0.0218, 1e-12, 1.5, 3.8, 2200.0},
    {0.0209, 1.6e-12, 1.55, 5.0, 1500.0},
    {0.0214, 1e-12, 1.5, 4.2, 2100.0},
    {0.0210, 1.4e-12, 1.52, 4.8, 1700.0},
    {0.0216, 1e-12, 1.5, 4.0, 1900.0},
    {0.0195, 4e-12, 1.65, 7.0, 600.0},
}};

// Net current density of the diode branch at diode voltage vd, minus the terminal current it
// implies; increasing in vd, so the root is unique.
double residual(const PixelParameters &p, double nvt, double suns, double voltage, double vd)
{
    const double diode = p.j0 * std::expm1(vd / nvt) + vd / p.rsh - p.jph * suns;
    return diode - (voltage - vd) / p.rs;
}

} // namespace

const PixelParameters &defaultPixel(int pixel) { return kPixels.at(static_cast<size_t>(pixel - 1)); }

QString describePixels()
{
    QString text;
    for (size_t i = 0; i < kPixels.size(); ++i) {
        const PixelParameters &p = kPixels[i];
        text += QStringLiteral("  pixel %1: Jph %2 mA/cm2, J0 %3 A/cm2, n %4, Rs %5 ohm cm2, Rsh %6 ohm cm2\n")
                    .arg(i + 1)
                    .arg(p.jph * 1000)
                    .arg(p.j0)
                    .arg(p.n)
                    .arg(p.rs)
                    .arg(p.rsh);
    }
    return text;
}

double thermalVoltage(double celsius) { return kBoltzmannOverCharge * (celsius + kZeroCelsius); }

double cellCurrentDensity(const PixelParameters &pixel, double voltage, double suns, double celsius)
{
    const double nvt = pixel.n * thermalVoltage(celsius);
    // Bracket the diode voltage, then bisect to the last bit: robust where Newton overshoots on the
    // exponential, and a few microseconds a reading.
    double low = std::min(voltage, 0.0) - 1.0;
    double high = std::max(voltage, 0.0) + 1.0;
    while (residual(pixel, nvt, suns, voltage, low) > 0)
        low -= 2.0 * (high - low);
    while (residual(pixel, nvt, suns, voltage, high) < 0)
        high += 2.0 * (high - low);
    for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
        const double middle = 0.5 * (low + high);
        if (middle <= low || middle >= high)
            break;
        (residual(pixel, nvt, suns, voltage, middle) < 0 ? low : high) = middle;
    }
    const double vd = 0.5 * (low + high);
    return (voltage - vd) / pixel.rs;
}

} // namespace sim
