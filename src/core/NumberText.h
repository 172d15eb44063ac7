#pragma once

#include <QString>

// The number text form used on the instrument wire, in profiles and in data files: the shortest
// decimal text that reads back to the same double, positional (with at least one digit after the
// point) for decimal exponents -4..15 and in exponent form otherwise: 0.1, -1.0, 1e-05, 1e+16.
// Non-finite values read "nan", "inf" and "-inf".
QString numberText(double value);
