/*
 * Checks how one diode fit is written out, as a line of marked-up text and as a row of typed cells
 * for the file. The cases start from the same record, lightFit, and change the few fields that
 * select another form: dark, a bound, outliers or a reason for no fit. The numbers of the base
 * record stay in place in those cases, so the tests also show which fields take precedence over
 * them.
 */
#include "presenters/DiodeFitTable.h"

#include <QtTest>

#include <cmath>

namespace {

DiodeFitRecord lightFit()
{
    DiodeFitRecord fit;
    // The order is n, J0, Rs, Rsh, Jph, and the errors below follow it. Jph is held in A.cm^-2 and
    // rms as a fraction, so they come out as 21.153 mA.cm^-2 and 0.12 %.
    fit.value = {1.5234, 2.1437e-12, 4.512, 1803.4, 0.021153};
    fit.error = {0.0123, 3.1e-14, 0.0042, 37.0, 0.0000214};
    fit.rms = 0.0012;
    fit.celsius = 31.04;
    fit.measuredTemperature = true;
    return fit;
}

} // namespace

// A sweep's diode fit as the results box, the clipboard and the file give it.
class TestDiodeFitTable : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void fileCellsKeepEveryDigit();
};

void TestDiodeFitTable::line_data()
{
    QTest::addColumn<DiodeFitRecord>("fit");
    QTest::addColumn<QString>("text");
    // The error keeps two digits and the value ends at the same decimal place: 1.5234 with error
    // 0.0123 reads 1.523(12), and 1803.4 with error 37 reads 1803(37).
    QTest::newRow("under light: each error in the last digits")
        << lightFit()
        << QString(
               "n 1.523(12), J<sub>0</sub> 2.144(31)e-12 A.cm<sup>-2</sup>, R<sub>S</sub> 4.5120(42) Ω.cm<sup>2</sup>, "
               "R<sub>sh</sub> 1803(37) Ω.cm<sup>2</sup>, J<sub>ph</sub> 21.153(21) mA.cm<sup>-2</sup>, RMS 0.12 % "
               "at 31.0 °C (measured)");
    DiodeFitRecord exact = lightFit();
    // Errors far below the digits shown are written as (0), and the value keeps a few decimals:
    // two for n and J0, one for the resistances.
    exact.error = {1e-9, 1e-21, 1e-9, 1e-6, 0}; // a curve without noise
    exact.dark = true;
    exact.measuredTemperature = false;
    exact.celsius = 25;
    QTest::newRow("a dark curve fitted exactly")
        << exact
        << QString("n 1.52(0), J<sub>0</sub> 2.14(0)e-12 A.cm<sup>-2</sup>, R<sub>S</sub> 4.5(0) Ω.cm<sup>2</sup>, "
                   "R<sub>sh</sub> 1803.4(0) Ω.cm<sup>2</sup>, RMS 0.12 % at 25.0 °C (assumed)");
    DiodeFitRecord bounded = lightFit();
    // A bound replaces the value and its error and is given to two digits: 52345.6 reads > 5.2e+04
    // and 0.0312 reads < 0.031.
    bounded.rshAtLeast = 52345.6;
    bounded.rsAtMost = 0.0312;
    bounded.outliers = 2;
    QTest::newRow("resistances the curve only bounds, points left out")
        << bounded
        << QString(
               "n 1.523(12), J<sub>0</sub> 2.144(31)e-12 A.cm<sup>-2</sup>, R<sub>S</sub> < 0.031 Ω.cm<sup>2</sup>, "
               "R<sub>sh</sub> > 5.2e+04 Ω.cm<sup>2</sup>, J<sub>ph</sub> 21.153(21) mA.cm<sup>-2</sup>, RMS 0.12 %, "
               "2 outlying points left out at 31.0 °C (measured)");
    DiodeFitRecord none = lightFit();
    // A reason for no fit displaces all the figures, though the record still holds them; the
    // temperature remains.
    none.noFit = QString("Rs reached its bound");
    QTest::newRow("no fit") << none << QString("no fit (Rs reached its bound) at 31.0 °C (measured)");
}

void TestDiodeFitTable::line()
{
    QFETCH(DiodeFitRecord, fit);
    QFETCH(QString, text);
    // The replacement lets the expected texts use the Ω sign where the line spells out ohm.
    QCOMPARE(DiodeFitTable::line(fit).replace("ohm", "Ω"), text);
}

// The file holds the fit in stored units and full precision; Jph in mA.cm^-2; a dark curve's and a
// failed fit's missing numbers are empty cells, never zeros.
void TestDiodeFitTable::fileCellsKeepEveryDigit()
{
    const QVector<CsvFile::Cell> cells = DiodeFitTable::fileCells(lightFit());
    // Cells are found by position, so the row must be as long as the headers or columns would
    // shift.
    QCOMPARE(cells.size(), DiodeFitTable::fileHeaders().size());
    // std::get throws if the cell holds another type, so these lines check the type along with the
    // value.
    QCOMPARE(std::get<double>(cells[2]), 2.1437e-12);
    QCOMPARE(std::get<double>(cells[8]), 21.153);
    QCOMPARE(std::get<double>(cells[10]), 0.12);
    QCOMPARE(std::get<QString>(cells[12]), QString("Measured"));
    QVERIFY(std::holds_alternative<std::monostate>(cells[13]));

    DiodeFitRecord dark = lightFit();
    dark.dark = true;
    const QVector<CsvFile::Cell> darkCells = DiodeFitTable::fileCells(dark);
    // The record still has a Jph of 0.021153; the dark flag alone empties its value and error.
    QVERIFY(std::holds_alternative<std::monostate>(darkCells[8]) &&
            std::holds_alternative<std::monostate>(darkCells[9]));

    DiodeFitRecord none = lightFit();
    none.noFit = QString("3 of 56 points lie off any diode curve");
    none.outliers = 3;
    const QVector<CsvFile::Cell> noneCells = DiodeFitTable::fileCells(none);
    for (int c = 0; c <= 10; ++c)
        QVERIFY(std::holds_alternative<std::monostate>(noneCells[c]));
    QCOMPARE(std::get<QString>(noneCells[13]), QString("3 of 56 points lie off any diode curve"));
    QCOMPARE(std::get<qint64>(noneCells[16]), qint64(3)); // the points that made it no fit
    // A sweep without any fit record still yields cells.
    QVERIFY(!DiodeFitTable::fileCells(std::nullopt).isEmpty());

    // A resistance the curve only bounds: its bound in a column of its own, no value or error.
    DiodeFitRecord bounded = lightFit();
    bounded.rshAtLeast = 52345.6;
    bounded.outliers = 1;
    const QVector<CsvFile::Cell> boundedCells = DiodeFitTable::fileCells(bounded);
    QVERIFY(std::holds_alternative<std::monostate>(boundedCells[6]) &&
            std::holds_alternative<std::monostate>(boundedCells[7]));
    // Just Rsh is bounded here, so Rs keeps its value in column 4 and its own bound, column 14,
    // stays empty.
    QCOMPARE(std::get<double>(boundedCells[4]), 4.512);
    QVERIFY(std::holds_alternative<std::monostate>(boundedCells[14]));
    QCOMPARE(std::get<double>(boundedCells[15]), 52345.6);
    QCOMPARE(std::get<qint64>(boundedCells[16]), qint64(1));
}

QTEST_GUILESS_MAIN(TestDiodeFitTable)
#include "tst_diodefittable.moc"
