/*
 * Pins down how real numbers and command words are written as text. The real numbers must come out
 * in their shortest form that still reads back to the value, with a point or an exponent so that
 * they stay recognisable as real. The words repeat this for each type a Word can be built from.
 */
#include "core/NumberText.h"
#include "instrument/Word.h"

#include <QtTest>

#include <limits>

class TestNumberText : public QObject
{
    Q_OBJECT

private slots:
    void realNumbers_data();
    void realNumbers();
    void roundTrips();
    void words_data();
    void words();
};

void TestNumberText::realNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("minus one") << -1.0 << "-1.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // The sign of zero shows only because texts are compared; as doubles, 0.0 and -0.0 are equal.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    // The sum is not the double nearest to 0.3, so 17 digits are needed to tell them apart.
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
    // Exponents from -4 to 15 are written out, those beyond with an e. The rows for -5, 15 and 16
    // hold the other sides of the two borders.
    QTest::newRow("exponent -4 stays positional") << 0.0001 << "0.0001";
    QTest::newRow("exponent -5 goes exponential") << 1e-05 << "1e-05";
    QTest::newRow("long mantissa exponential") << -1.3877787807814457e-16 << "-1.3877787807814457e-16";
    QTest::newRow("exponent 15 stays positional") << 1e15 << "1000000000000000.0";
    QTest::newRow("exponent 16 goes exponential") << 1e16 << "1e+16";
    QTest::newRow("three-digit exponent") << 1.5e-300 << "1.5e-300";
    QTest::newRow("integral with fraction digits") << 123.456 << "123.456";
    QTest::newRow("reading current") << 1.2e-05 << "1.2e-05";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
}

void TestNumberText::realNumbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(numberText(value), text);
}

void TestNumberText::roundTrips()
{
    // A sweep built by repeated addition: every text must read back to the same double.
    double voltage = -0.2;
    // Adding 0.0123 a thousand times, from -0.2 up to about 12.1, gathers rounding errors and so
    // yields values with long digit strings that a table of neat numbers would miss.
    for (int step = 0; step < 1000; ++step) {
        const QString text = numberText(voltage);
        QCOMPARE(text.toDouble(), voltage);
        voltage += 0.0123;
    }
}

void TestNumberText::words_data()
{
    QTest::addColumn<QString>("rendered");
    QTest::addColumn<QString>("expected");

    // The type of the argument selects the constructor. A text literal would also convert to bool,
    // and a bool to int, so these rows show that neither happens: the text stays smu1 and true
    // becomes True, not 1.
    QTest::newRow("text") << zentrel::Word("smu1").text() << "smu1";
    QTest::newRow("integer") << zentrel::Word(42).text() << "42";
    QTest::newRow("negative integer") << zentrel::Word(-3).text() << "-3";
    QTest::newRow("true") << zentrel::Word(true).text() << "True";
    QTest::newRow("false") << zentrel::Word(false).text() << "False";
    QTest::newRow("real") << zentrel::Word(0.5).text() << "0.5";
    // The .0 keeps a real 2.0 distinct from the integer 2.
    QTest::newRow("real integral") << zentrel::Word(2.0).text() << "2.0";
}

void TestNumberText::words()
{
    QFETCH(QString, rendered);
    QFETCH(QString, expected);
    QCOMPARE(rendered, expected);
}

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
