#include "core/SiForm.h"

#include <cmath>

namespace {

// Prefixes from 1e-24 (index 0) to 1e24 in steps of 1e3.
const char *const kPrefixes[] = {"y", "z", "a", "f", "p", "n", "\u03bc", "m", "",
                                 "k", "M", "G", "T", "P", "E", "Z",      "Y"};
constexpr int kUnitIndex = 8;
constexpr int kPrefixCount = sizeof kPrefixes / sizeof kPrefixes[0];

QString significant(double value, int precision) { return QString::number(value, 'g', precision); }

} // namespace

QString siForm(double value, const QString &unit, int precision)
{
    if (!std::isfinite(value))
        return kNotAvailable;
    if (value == 0.0)
        return significant(value, precision) + QLatin1Char(' ') + unit;

    // Round to the shown digits first, so 999.96 mV becomes 1 V rather than 1000 mV.
    const double rounded = significant(value, precision).toDouble();
    int thousands = static_cast<int>(std::floor(std::log10(std::fabs(rounded)) / 3.0));
    // log10 may land a hair off an exact power of ten.
    if (std::fabs(rounded) / std::pow(10.0, 3 * thousands) >= 1000.0)
        ++thousands;
    else if (std::fabs(rounded) / std::pow(10.0, 3 * thousands) < 1.0)
        --thousands;
    const int index = thousands + kUnitIndex;
    if (index < 0 || index >= kPrefixCount)
        return significant(value, precision) + QLatin1Char(' ') + unit;

    const double scaled = rounded / std::pow(10.0, 3 * thousands);
    return significant(scaled, precision) + QLatin1Char(' ') + QString::fromUtf8(kPrefixes[index]) + unit;
}

QString fixedForm(double value, int decimals, const QString &unit)
{
    if (!std::isfinite(value))
        return kNotAvailable;
    const QString number = QString::number(value, 'f', decimals);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}
