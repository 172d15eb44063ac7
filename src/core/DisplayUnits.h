#pragma once

#include <QString>

// What a figure that cannot be had shows instead of a number.
inline const QString kNotAvailable = QStringLiteral("n/a");

// The value with a fixed number of decimals, then one blank and the unit when there is one
// ("14.20 %"); "n/a" when it is not finite. A value that rounds to zero reads 0.00, never -0.00.
QString fixedForm(double value, int decimals, const QString &unit = QString());

// A quantity as a person reads it: one unit and a fixed number of decimals, the same in the
// figures, on the plots' axes, in their read-outs and on the clipboard. Values come in the unit
// the program measures and stores them in (A/cm^2, W/cm^2, Ohm.cm^2, V, s, %).
struct DisplayQuantity
{
    QString unit;      // with the program's markup: "mA.cm<sup>-2</sup>"
    QString plainUnit; // for a table's header: "mA.cm-2"
    double perStored;  // display units in one stored unit: 1000 for mA from A
    int decimals;

    double value(double stored) const { return stored * perStored; }
    // "21.53 mA.cm<sup>-2</sup>"; "n/a" when the value is not finite.
    QString text(double stored) const;
    // The number as the screen shows it, digit for digit without its unit ("0.910"), for a paste;
    // empty when it is not finite.
    QString shown(double stored) const;
};

// The program's display units, one per quantity.
namespace DisplayUnits {

const DisplayQuantity &voltage();        // V, 3 decimals
const DisplayQuantity &currentDensity(); // mA.cm-2, 2 decimals
const DisplayQuantity &powerDensity();   // mW.cm-2, 2 decimals
const DisplayQuantity &resistance();     // ohm.cm2, 1 decimal
const DisplayQuantity &percent();        // %, 2 decimals
const DisplayQuantity &time();           // s, 1 decimal
const DisplayQuantity &hours();          // h from s, 2 decimals (a lifetime run's)

} // namespace DisplayUnits
