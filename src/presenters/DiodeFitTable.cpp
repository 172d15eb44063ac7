/*
 * Turns one diode fit record into text and table cells. The results line and the clipboard row
 * both take their parameters from shownParameters(), which rounds each value by its standard
 * error, so they follow the same rounding; the file row bypasses it and keeps the unrounded
 * numbers. Headers and cells are tied by position alone: the cell functions size a row from the
 * header list and then fill fixed indexes, so a column added or moved in one must be changed in
 * the other as well. Nothing is kept between calls.
 */
#include "presenters/DiodeFitTable.h"

#include "core/DisplayUnits.h"

#include <algorithm>
#include <cmath>

using CsvFile::Cell;

namespace DiodeFitTable {

namespace {

// The record holds the residual as a fraction: 0.0012 is shown and saved as 0.12 %.
constexpr double kPercent = 100;

// A value and its standard error as shown: the error to two significant figures and the value to
// the same decimals, at most three beyond the quantity's own; an error below a millionth of its
// value (a curve without noise fits exactly) at the quantity's own decimals, as 0. J0, which spans
// decades, in exponent form. compact is the two in one, the error in the last
// digits: 1.523(12) for 1.523 ± 0.012.
struct Shown
{
    QString value;
    QString error;
    QString compact;
};

constexpr double kNegligible = 1e-6;

// Puts the error's second significant digit last: for 0.012, log10 is about -1.92, its floor -2,
// and 1 + 2 gives three decimals. An error of 350 would give -1, which the clamp raises to 0.
int decimalsFor(double value, double error, int ownDecimals)
{
    // This also keeps a zero error away from log10 below, even when the value is zero too, because
    // the comparison includes equality. With a value of 1.5, errors up to 1.5e-6 count as
    // negligible.
    if (!std::isfinite(error) || error <= kNegligible * std::fabs(value))
        return ownDecimals;
    return std::clamp(1 - int(std::floor(std::log10(error))), 0, ownDecimals + 3);
}

// The decimals must be the ones the value was printed with, or the bracketed digits would not line
// up: 0.012 at three decimals is 12, hence 1.523(12).
QString compactForm(const QString &value, double error, int decimals)
{
    // An error that is infinite or not a number has no digits to show, so the value stands with a
    // question mark.
    if (!std::isfinite(error))
        return value + QStringLiteral("(?)");
    return QStringLiteral("%1(%2)").arg(value, QString::number(std::round(error * std::pow(10.0, decimals)), 'f', 0));
}

Shown fixedShown(double value, double error, int ownDecimals)
{
    const int decimals = decimalsFor(value, error, ownDecimals);
    const QString text = fixedForm(value, decimals);
    return {text, std::isfinite(error) ? fixedForm(error, decimals) : kNotAvailable,
            compactForm(text, error, decimals)};
}

// Value and error are divided by the same power of ten, so the rounding rule works on the
// mantissa. For 2.14e-12 with error 3.1e-13 the exponent is -12, the scaled pair 2.14 and 0.31,
// the decimals two, and the compact form 2.14(31)e-12.
Shown exponentShown(double value, double error)
{
    // log10 has no finite result for zero or less, so such a value keeps exponent 0 and a scale of
    // 1.
    const int exponent = value > 0 ? int(std::floor(std::log10(value))) : 0;
    const double scale = std::pow(10.0, exponent);
    const int decimals = decimalsFor(value / scale, error / scale, 2);
    const QString mantissa = fixedForm(value / scale, decimals);
    return {QString::number(value, 'e', decimals),
            std::isfinite(error) ? QString::number(error, 'e', 1) : kNotAvailable,
            compactForm(mantissa, error / scale, decimals) + QStringLiteral("e%1").arg(exponent)};
}

// A resistance the curve only bounds: "< 0.52" or "> 5.0e+04", with no error.
Shown boundShown(const char *relation, double bound)
{
    // Two significant figures, in exponent form once the number needs it: 12345 becomes 1.2e+04.
    const QString text = QStringLiteral("%1 %2").arg(QLatin1String(relation), QString::number(bound, 'g', 2));
    return {text, QStringLiteral("not determined"), text};
}

// Each parameter as shown, in display units: n, J0, Rs, Rsh, Jph (none for a dark curve).
QVector<Shown> shownParameters(const DiodeFitRecord &fit)
{
    const DisplayQuantity &resistance = DisplayUnits::resistance();
    const DisplayQuantity &density = DisplayUnits::currentDensity();
    // The order is a contract: line() matches names and units to it by index, and screenCells()
    // puts entry i in columns 2i and 2i + 1. Jph comes last so that a dark curve's shorter list
    // leaves the other positions alone. Only Jph is converted here; J0 stays in A.cm-2.
    QVector<Shown> shown = {fixedShown(fit.value.n, fit.error.n, 2), exponentShown(fit.value.j0, fit.error.j0),
                            fit.rsAtMost ? boundShown("<", *fit.rsAtMost)
                                         : fixedShown(fit.value.rs, fit.error.rs, resistance.decimals),
                            fit.rshAtLeast ? boundShown(">", *fit.rshAtLeast)
                                           : fixedShown(fit.value.rsh, fit.error.rsh, resistance.decimals)};
    if (!fit.dark)
        shown << fixedShown(density.value(fit.value.jph), density.value(fit.error.jph), density.decimals);
    return shown;
}

QString temperatureText(const DiodeFitRecord &fit)
{
    return QStringLiteral("at %1 °C (%2)")
        .arg(fit.celsius, 0, 'f', 1)
        .arg(fit.measuredTemperature ? QStringLiteral("measured") : QStringLiteral("assumed"));
}

} // namespace

QString line(const DiodeFitRecord &fit)
{
    // The reason replaces the whole list of parameters, but the temperature is still given.
    if (fit.noFit)
        return QStringLiteral("no fit (%1) %2").arg(*fit.noFit, temperatureText(fit));
    const QVector<Shown> shown = shownParameters(fit);
    const QString resistance = DisplayUnits::resistance().unit;
    const QStringList names = {QStringLiteral("n"), QStringLiteral("J<sub>0</sub>"), QStringLiteral("R<sub>S</sub>"),
                               QStringLiteral("R<sub>sh</sub>"), QStringLiteral("J<sub>ph</sub>")};
    const QStringList units = {QString(), QStringLiteral("A.cm<sup>-2</sup>"), resistance, resistance,
                               DisplayUnits::currentDensity().unit};
    QStringList parts;
    // Bounded by the shown list and not by the names, so a dark curve stops after the shunt
    // resistance.
    for (int i = 0; i < shown.size(); ++i)
        parts << QStringLiteral("%1 %2%3").arg(names[i], shown[i].compact,
                                               units[i].isEmpty() ? QString() : " " + units[i]);
    parts << QStringLiteral("RMS %1 %").arg(fit.rms * kPercent, 0, 'f', 2);
    if (fit.outliers > 0)
        parts << (fit.outliers == 1 ? QStringLiteral("1 outlying point left out")
                                    : QStringLiteral("%1 outlying points left out").arg(fit.outliers));
    return parts.join(QStringLiteral(", ")) + QLatin1Char(' ') + temperatureText(fit);
}

CsvFile::Columns screenHeaders()
{
    // Plain units, because these headers go out as bare text while line() uses markup. The word
    // "fit" in the resistance names tells them apart from the Rs and Rsh columns that the
    // presenter's own table puts before these.
    const QString resistance = DisplayUnits::resistance().plainUnit;
    const QString density = DisplayUnits::currentDensity().plainUnit;
    CsvFile::Columns columns;
    for (const QString &header :
         {QStringLiteral("n"), QStringLiteral("n SE"), QStringLiteral("J0 (A.cm-2)"), QStringLiteral("J0 SE (A.cm-2)"),
          QStringLiteral("Rs fit (%1)").arg(resistance), QStringLiteral("Rs fit SE (%1)").arg(resistance),
          QStringLiteral("Rsh fit (%1)").arg(resistance), QStringLiteral("Rsh fit SE (%1)").arg(resistance),
          QStringLiteral("Jph (%1)").arg(density), QStringLiteral("Jph SE (%1)").arg(density),
          QStringLiteral("Fit RMS (%)"), QStringLiteral("Fit Temperature (C)"), QStringLiteral("Diode Fit")})
        columns << CsvFile::Column{header};
    return columns;
}

QVector<Cell> screenCells(const std::optional<DiodeFitRecord> &fit)
{
    // A row has the full width even without a fit, so a caller can append it to other cells and
    // still index every column.
    QVector<Cell> cells(screenHeaders().size());
    if (!fit)
        return cells;
    cells[11] = QString::number(fit->celsius, 'f', 1);
    if (fit->noFit) {
        cells[12] = QStringLiteral("no fit: ") + *fit->noFit;
        return cells;
    }
    const QVector<Shown> shown = shownParameters(*fit);
    // Entry 4, Jph, lands in columns 8 and 9, which stay empty for a dark curve. A resistance that
    // is only bounded has its bound in the value column and "not determined" in the error column.
    for (int i = 0; i < shown.size(); ++i) {
        cells[2 * i] = shown[i].value;
        cells[2 * i + 1] = shown[i].error;
    }
    cells[10] = QString::number(fit->rms * kPercent, 'f', 2);
    cells[12] = QStringLiteral("fitted");
    return cells;
}

QStringList fileHeaders()
{
    return {QStringLiteral("n"),
            QStringLiteral("n Standard Error"),
            QStringLiteral("J0 (A.cm^-2)"),
            QStringLiteral("J0 Standard Error (A.cm^-2)"),
            QStringLiteral("Rs (Ohm.cm^2)"),
            QStringLiteral("Rs Standard Error (Ohm.cm^2)"),
            QStringLiteral("Rsh (Ohm.cm^2)"),
            QStringLiteral("Rsh Standard Error (Ohm.cm^2)"),
            QStringLiteral("Jph (mA.cm^-2)"),
            QStringLiteral("Jph Standard Error (mA.cm^-2)"),
            QStringLiteral("RMS Residual (%)"),
            QStringLiteral("Temperature (C)"),
            QStringLiteral("Temperature Source"),
            QStringLiteral("No Fit"),
            QStringLiteral("Rs At Most (Ohm.cm^2)"),
            QStringLiteral("Rsh At Least (Ohm.cm^2)"),
            QStringLiteral("Outlying Points")};
}

QVector<Cell> fileCells(const std::optional<DiodeFitRecord> &fit)
{
    QVector<Cell> cells(fileHeaders().size());
    if (!fit)
        return cells;
    // Set before the test for a failed fit, so that its row also tells the temperature and where
    // it came from.
    cells[11] = fit->celsius;
    cells[12] = fit->measuredTemperature ? QStringLiteral("Measured") : QStringLiteral("Assumed");
    // Points left out count for a curve with no fit too: too many of them is its reason.
    cells[16] = qint64(fit->outliers);
    if (fit->noFit) {
        cells[13] = *fit->noFit;
        return cells;
    }
    const DiodeParameters &v = fit->value;
    const DiodeParameters &e = fit->error;
    const double perMilliamp = 1000;
    // In the order of the first eight headers, value then error, because the index is used
    // directly as the column.
    const QVector<double> numbers = {v.n, e.n, v.j0, e.j0, v.rs, e.rs, v.rsh, e.rsh};
    for (int i = 0; i < numbers.size(); ++i)
        cells[i] = numbers[i];
    // A resistance the curve only bounds: the bound in its own column, no value beside it.
    if (fit->rsAtMost) {
        // Must follow the loop above, which has already filled these two columns from the record.
        cells[4] = cells[5] = Cell();
        cells[14] = *fit->rsAtMost;
    }
    if (fit->rshAtLeast) {
        cells[6] = cells[7] = Cell();
        cells[15] = *fit->rshAtLeast;
    }
    if (!fit->dark) {
        // From A to mA per cm^2, as the header says: 0.021 becomes 21. J0 is left in A.
        cells[8] = v.jph * perMilliamp;
        cells[9] = e.jph * perMilliamp;
    }
    cells[10] = fit->rms * kPercent;
    return cells;
}

} // namespace DiodeFitTable
