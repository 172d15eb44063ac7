/*
 * Checks how stored figures are turned into text for display. Each row of texts_data names a
 * quantity, which quantityNamed turns into the matching DisplayQuantity, whose text() is compared
 * with the expected string. shownIsWhatTheTextSays then ties shown(), the bare figure, to text(),
 * the figure with its unit.
 */
#include "core/DisplayUnits.h"

#include <QtTest>

#include <limits>

// Each quantity reads in one unit with fixed decimals at any magnitude: a column of figures never
// mixes prefixes, and a dark cell's figure is small in the same unit as a bright one's.
class TestDisplayUnits : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void shownIsWhatTheTextSays();
};

void TestDisplayUnits::texts_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("text");

    // Densities are stored per ampere and shown per milliampere, so -0.02153 becomes -21.53; the
    // dim cell's -2.5e-05 becomes -0.025 and is rounded to -0.03.
    const QString density = "mA.cm<sup>-2</sup>";
    QTest::newRow("Jsc of a bright cell") << "density" << -0.02153 << "-21.53 " + density;
    QTest::newRow("Jsc of a dim cell") << "density" << -2.5e-05 << "-0.03 " + density;
    QTest::newRow("Jsc in the dark") << "density" << -3e-09 << "0.00 " + density; // never -0.00
    QTest::newRow("a short's current") << "density" << 0.2 << "200.00 " + density;
    const QString power = "mW.cm<sup>-2</sup>";
    QTest::newRow("Pmax of a good cell") << "power" << 0.01459 << "14.59 " + power;
    QTest::newRow("Pmax of a poor cell") << "power" << 2.1e-05 << "0.02 " + power;
    QTest::newRow("no power") << "power" << 0.0 << "0.00 " + power;
    const QString ohm = "\u03a9.cm<sup>2</sup>";
    QTest::newRow("Rs") << "resistance" << 3.214 << "3.2 " + ohm;
    // Stays in plain ohms, with no step to kilo-ohms, and keeps one decimal.
    QTest::newRow("Rsh of a good cell") << "resistance" << 12345.6 << "12345.6 " + ohm;
    QTest::newRow("Rsh of a shunted cell") << "resistance" << 850.04 << "850.0 " + ohm;
    QTest::newRow("Voc") << "voltage" << 1.0523 << "1.052 V";
    QTest::newRow("Voc of a dim cell") << "voltage" << 0.0826 << "0.083 V";
    QTest::newRow("PCE") << "percent" << 14.2 << "14.20 %";
    QTest::newRow("time") << "time" << 1500.04 << "1500.0 s";
    // A figure that is not finite reads "n/a" without a unit.
    QTest::newRow("not a number") << "power" << std::numeric_limits<double>::quiet_NaN() << "n/a";
    QTest::newRow("infinite") << "resistance" << std::numeric_limits<double>::infinity() << "n/a";
}

// Any name not listed falls through to percent, so a misspelt quantity in a row is tested as a
// percentage and not reported as unknown.
const DisplayQuantity &quantityNamed(const QString &name)
{
    if (name == "density")
        return DisplayUnits::currentDensity();
    if (name == "power")
        return DisplayUnits::powerDensity();
    if (name == "resistance")
        return DisplayUnits::resistance();
    if (name == "voltage")
        return DisplayUnits::voltage();
    if (name == "time")
        return DisplayUnits::time();
    return DisplayUnits::percent();
}

void TestDisplayUnits::texts()
{
    QFETCH(QString, quantity);
    QFETCH(double, stored);
    QTEST(quantityNamed(quantity).text(stored), "text");
}

// For a finite figure text() is shown(), a blank and the unit. For NaN the two differ: shown() is
// empty, where text() says "n/a".
void TestDisplayUnits::shownIsWhatTheTextSays()
{
    const DisplayQuantity &density = DisplayUnits::currentDensity();
    QCOMPARE(density.shown(-0.021534), QString("-21.53"));
    QCOMPARE(density.text(-0.021534), density.shown(-0.021534) + " " + density.unit);
    QVERIFY(density.shown(std::numeric_limits<double>::quiet_NaN()).isEmpty());
    // Rounded to one decimal as in text(): 12345.64 gives 12345.6.
    QCOMPARE(DisplayUnits::resistance().shown(12345.64), QString("12345.6"));
    QCOMPARE(DisplayUnits::voltage().shown(0.91), QString("0.910")); // its trailing zero too
}

QTEST_GUILESS_MAIN(TestDisplayUnits)
#include "tst_displayunits.moc"
