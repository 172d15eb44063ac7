/*
 * Turns stored values into display text: a quantity multiplies by its factor, and fixedForm then
 * rounds and adds the unit. The quantities are function-local statics, built on first use and
 * shared by reference afterwards.
 */
#include "core/DisplayUnits.h"

#include <cmath>

QString fixedForm(double value, int decimals, const QString &unit)
{
    if (!std::isfinite(value))
        return kNotAvailable;
    QString number = QString::number(value, 'f', decimals);
    // The sign is judged on the rounded text: with 2 decimals -0.004 becomes "-0.00", reads back
    // as zero and loses its minus, while -0.006 becomes "-0.01" and keeps it.
    if (number.startsWith(QLatin1Char('-')) && number.toDouble() == 0)
        number.remove(0, 1);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString DisplayQuantity::text(double stored) const { return fixedForm(value(stored), decimals, unit); }

QString DisplayQuantity::shown(double stored) const
{
    // Checked before fixedForm, which would otherwise put "n/a" into the pasted cell.
    return std::isfinite(stored) ? fixedForm(value(stored), decimals) : QString();
}

namespace DisplayUnits {

const DisplayQuantity &voltage()
{
    static const DisplayQuantity quantity{QStringLiteral("V"), QStringLiteral("V"), 1, 3};
    return quantity;
}

const DisplayQuantity &currentDensity()
{
    // A stored 0.02153 A/cm^2 times 1000 reads 21.53.
    static const DisplayQuantity quantity{QStringLiteral("mA.cm<sup>-2</sup>"), QStringLiteral("mA.cm-2"), 1000, 2};
    return quantity;
}

const DisplayQuantity &powerDensity()
{
    static const DisplayQuantity quantity{QStringLiteral("mW.cm<sup>-2</sup>"), QStringLiteral("mW.cm-2"), 1000, 2};
    return quantity;
}

const DisplayQuantity &resistance()
{
    static const DisplayQuantity quantity{QStringLiteral("\u03a9.cm<sup>2</sup>"), QStringLiteral("ohm.cm2"), 1, 1};
    return quantity;
}

const DisplayQuantity &percent()
{
    static const DisplayQuantity quantity{QStringLiteral("%"), QStringLiteral("%"), 1, 2};
    return quantity;
}

const DisplayQuantity &time()
{
    static const DisplayQuantity quantity{QStringLiteral("s"), QStringLiteral("s"), 1, 1};
    return quantity;
}

const DisplayQuantity &hours()
{
    // The factor divides by the seconds in an hour, so 5400 s reads 1.50.
    static const DisplayQuantity quantity{QStringLiteral("h"), QStringLiteral("h"), 1.0 / 3600, 2};
    return quantity;
}

} // namespace DisplayUnits
