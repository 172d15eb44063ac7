#pragma once

#include <QString>

// The display form of a measured figure: four significant digits scaled by the SI prefix that
// suits the magnitude, one blank, then the prefix and the unit: 0.6 with "V" gives "600 mV".
// Zero reads "0 <unit>"; a value that is not finite is undefined ("n/a"); magnitudes beyond the
// prefixes (1e-24 .. 1e27) are shown unscaled in exponent form ("1e+30 V").
QString siForm(double value, const QString &unit, int precision = 4);

// What a figure that cannot be had shows instead of a number.
inline const QString kNotAvailable = QStringLiteral("n/a");

// The value with a fixed number of decimals, then one blank and the unit when there is one
// ("14.20 %"); "n/a" when it is not finite.
QString fixedForm(double value, int decimals, const QString &unit = QString());
