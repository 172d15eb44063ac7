/*
 * Checks how the text of an instrument's answer becomes a typed value: a number, an array, a
 * matrix, a text or a list of lines. Tables pair raw answers with the expected Response for
 * automatic detection, and formatters looked up by name are given answers they must refuse with a
 * ValueError. The rows matter most near the borders of the grammar, where a small change of
 * spelling turns a number into text.
 */
#include "instrument/Errors.h"
#include "instrument/Formatters.h"

#include <QtTest>

using zentrel::Response;

// QFETCH and addColumn carry values in a QVariant, which needs the type declared at global scope
// before its first use.
Q_DECLARE_METATYPE(zentrel::Response)

class TestFormatters : public QObject
{
    Q_OBJECT

private slots:
    void autoDetection_data();
    void autoDetection();
    void autoWithoutAnswerIsNothing();
    void unreadableNumbersThrow_data();
    void unreadableNumbersThrow();
    void aNulKeepsTheRestOfTheErrorText();
    void strip();
};

void TestFormatters::autoDetection_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Response>("expected");

    // Commas separate the columns and semicolons the rows. Two columns make a matrix even with a
    // single row.
    QTest::newRow("one-row matrix") << "[0.5,1.2e-05]\n" << Response(Response::Matrix{{0.5, 1.2e-05}});
    QTest::newRow("two-by-two matrix") << "[1,2;3,4]" << Response(Response::Matrix{{1, 2}, {3, 4}});
    QTest::newRow("matrix with trailing semicolon") << "[1,2;3,4;]\n" << Response(Response::Matrix{{1, 2}, {3, 4}});
    QTest::newRow("negative exponent matrix") << "[-0.2,-1.5e-3]\n" << Response(Response::Matrix{{-0.2, -1.5e-3}});
    // One value in each row makes an array, not a matrix with one column.
    QTest::newRow("array") << "[1;2;3]" << Response(Response::Array{1, 2, 3});
    QTest::newRow("one-element array") << "[1.2e-06]\n" << Response(Response::Array{1.2e-06});
    // Anything that is neither one nor two columns wide falls back to text, without its brackets
    // and line feed.
    QTest::newRow("three columns is text") << "[1,2,3]\n" << Response(QString("1,2,3"));
    QTest::newRow("pairs run together are text") << "[0,51,2e-05]\n" << Response(QString("0,51,2e-05"));
    QTest::newRow("number") << "0.25\n" << Response(0.25);
    QTest::newRow("signed number") << "+3" << Response(3.0);
    QTest::newRow("upper-case exponent is text") << "1E5" << Response(QString("1E5"));
    QTest::newRow("plus in exponent is text") << "1e+5" << Response(QString("1e+5"));
    QTest::newRow("leading point is text") << ".5" << Response(QString(".5"));
    QTest::newRow("trailing point is text") << "5." << Response(QString("5."));
    // The second line feed keeps this from being a number, yet both are stripped from the text. It
    // is no list either, since no second line has any content.
    QTest::newRow("two line feeds after a number") << "5\n\n" << Response(QString("5"));
    QTest::newRow("empty list") << "[]\n" << Response(QString(""));
    // The NUL is added as a QChar because a string literal would end there when converted. It has
    // to survive in the result.
    QTest::newRow("error flag") << QString("true") + QChar(0) + "\n" << Response(QString("true") + QChar(0));
    QTest::newRow("product id") << "M-250\n" << Response(QString("M-250"));
    QTest::newRow("carriage return stays") << "M-250\r\n" << Response(QString("M-250\r"));
    QTest::newRow("two lines") << "a\nb\n" << Response(QStringList{"a", "b"});
    // The semicolon stays, although process_strip would take it off, because without a line feed
    // or brackets nothing is stripped.
    QTest::newRow("no line feed, unchanged") << "hello;" << Response(QString("hello;"));
    QTest::newRow("empty answer") << "" << Response(QString(""));
}

void TestFormatters::autoDetection()
{
    QFETCH(QString, answer);
    QFETCH(Response, expected);
    const Response actual = zentrel::process_auto(answer);
    // describe() puts both values into the failure message.
    QVERIFY2(actual == expected, qPrintable(actual.describe() + " != " + expected.describe()));
}

// No answer at all is kept apart from an empty answer, which gives an empty text in the table
// above.
void TestFormatters::autoWithoutAnswerIsNothing() { QVERIFY(zentrel::process_auto(std::nullopt).isNothing()); }

void TestFormatters::unreadableNumbersThrow_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("answer");

    QTest::newRow("number from text") << "number"
                                      << "M-250";
    QTest::newRow("array from empty list") << "array"
                                           << "[]\n";
    QTest::newRow("matrix with a word") << "matrix"
                                        << "[1,x]";
    // Fits the grammar, yet is no floating-point number.
    QTest::newRow("auto with fractional exponent") << "auto"
                                                   << "[1e5.5]";
}

void TestFormatters::unreadableNumbersThrow()
{
    QFETCH(QString, format);
    QFETCH(QString, answer);
    const zentrel::Formatter formatter = zentrel::findFormatter(format);
    // An unknown name yields a formatter that tests false. Checking it first keeps a misspelt
    // format in the table from failing later in a less clear way.
    QVERIFY(formatter);
    QVERIFY_EXCEPTION_THROWN(formatter(answer), zentrel::ValueError);
}

// An error text keeps what follows a NUL in the answer, shown as \0.
void TestFormatters::aNulKeepsTheRestOfTheErrorText()
{
    try {
        // The length is given because fromUtf8 would otherwise stop at the NUL and pass on a
        // readable 1.5: three characters, the NUL and four more make 8.
        zentrel::findFormatter("number")(QString::fromUtf8("1.5\0tail", 8));
        QFAIL("read");
    } catch (const zentrel::ValueError &error) {
        // The doubled backslash is one backslash in the text, followed by the digit 0. With a real
        // NUL there, what() would be cut short at that point.
        QCOMPARE(QString::fromUtf8(error.what()), QString("could not convert string to float: '1.5\\0tail'"));
    }
}

void TestFormatters::strip()
{
    // Brackets, semicolons and line feeds go from both ends, however many there are, while the
    // comma inside stays.
    QCOMPARE(zentrel::process_strip("[;1,2;]\n\n"), QString("1,2"));
    QCOMPARE(zentrel::process_array("[1;2;3]\n"), (Response::Array{1, 2, 3}));
    QCOMPARE(zentrel::process_number("  7.5 \n"), 7.5);
    // The lookup reports an unknown name by an empty formatter, not by an exception.
    QVERIFY(!zentrel::findFormatter("laser"));
}

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
