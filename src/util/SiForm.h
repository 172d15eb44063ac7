#pragma once

#include <QString>

// The display form of a measured figure: four significant digits scaled by the SI prefix that
// suits the magnitude, one blank, then the prefix and the unit: 0.6 with "V" gives "600 mV".
// Zero reads "0 <unit>"; non-finite values and magnitudes beyond the prefixes (1e-24 .. 1e27)
// are shown unscaled in exponent form ("nan V", "1e+30 V").
QString siForm(double value, const QString &unit, int precision = 4);
