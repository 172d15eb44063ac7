/*
 * Checks siForm, which writes a value with its unit, an SI prefix and up to four significant
 * digits. Each row gives a value, a unit and the exact text expected.
 */
#include "core/SiForm.h"

#include <QtTest>

#include <limits>

class TestSiForm : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
};

void TestSiForm::forms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    // The prefix is chosen to bring the figure between 1 and 1000: 0.6 V reads 600 mV.
    QTest::newRow("millivolts") << 0.6 << "V"
                                << "600 mV";
    QTest::newRow("volts") << 1.5 << "V"
                           << "1.5 V";
    // 0.0123456 is 12.3456 milli, cut to four digits as 12.35.
    QTest::newRow("four digits") << 0.0123456 << "A.cm<sup>-2</sup>" << QString("12.35 mA.cm<sup>-2</sup>");
    QTest::newRow("micro is greek mu") << -2.5e-05 << "A" << QString("-25 \u03bcA");
    QTest::newRow("kilo-ohms") << 12345.0 << "\u03a9.cm<sup>2</sup>" << QString("12.35 k\u03a9.cm<sup>2</sup>");
    // 0.99996 V is 999.96 mV, which four digits round to 1000; it must move up to 1 V and not read
    // "1000 mV".
    QTest::newRow("rounding carries a prefix") << 0.99996 << "V"
                                               << "1 V";
    QTest::newRow("exact thousand") << 1000.0 << "s"
                                    << "1 ks";
    QTest::newRow("zero") << 0.0 << "W"
                          << "0 W";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "V"
                         << "n/a";
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << "%"
                              << "n/a";
    // With no prefix large enough, the number is written with an exponent and the bare unit.
    QTest::newRow("beyond the prefixes") << 1e30 << "V"
                                         << "1e+30 V";
}

void TestSiForm::forms()
{
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(siForm(value, unit), text);
}

QTEST_GUILESS_MAIN(TestSiForm)
#include "tst_siform.moc"
