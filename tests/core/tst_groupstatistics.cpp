/*
 * Checks two parts of GroupStatistics: groupOf, which takes a group name out of a device label
 * with a regular expression, and box, which computes the quartiles, whiskers and outliers of a set
 * of values. Both are table driven, with expected boxes worked out by hand.
 */
#include "core/GroupStatistics.h"

#include <QtTest>

#include <cmath>

// Devices grouped by their labels, and a group's box against a hand computation.
class TestGroupStatistics : public QObject
{
    Q_OBJECT

private slots:
    void groupOfALabel_data();
    void groupOfALabel();
    void boxByHand_data();
    void boxByHand();
};

void TestGroupStatistics::groupOfALabel_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("group");
    const QString lastBlank = GroupStatistics::beforeLastBlank();
    QTest::newRow("before the last blank") << lastBlank << "Batch A 7"
                                           << "Batch A";
    // Blanks at the end separate no last word, so the label comes back whole, its blanks included.
    QTest::newRow("blanks at the end") << lastBlank << "Batch B 12  "
                                       << "Batch B 12  ";
    QTest::newRow("one word is its own group") << lastBlank << "Champion"
                                               << "Champion";
    // The pattern matches "PSC-17", but its first capture, "PSC", is the group; only a pattern
    // without a capture gives its whole match.
    QTest::newRow("the first capture") << "^(\\w+)-\\d+"
                                       << "PSC-17"
                                       << "PSC";
    QTest::newRow("no capture: the match") << "^Batch [AB]"
                                           << "Batch B 3"
                                           << "Batch B";
    // A label that the pattern does not match forms a group of its own, so no device is dropped.
    QTest::newRow("not matched") << "^(\\w+)-\\d+"
                                 << "Reference"
                                 << "Reference";
}

void TestGroupStatistics::groupOfALabel()
{
    QFETCH(QString, pattern);
    QFETCH(QString, label);
    QTEST(GroupStatistics::groupOf(label, QRegularExpression(pattern)), "group");
}

void TestGroupStatistics::boxByHand_data()
{
    QTest::addColumn<QVector<double>>("values");
    // A whisker ends at the furthest value still within reach of its quartile, not at the reach
    // itself: in the first row the lower limit is 12.125 - 3 = 9.125, so 7.5 is an outlier and the
    // whisker stops at 12.
    QTest::addColumn<QVector<double>>("box"); // count, Q1, median, Q3, whiskers
    QTest::addColumn<QVector<double>>("outliers");
    // Q1 at 1.25 of 0..5: 12 + 0.25 x 0.5; Q3 at 3.75: 13 + 0.75 x 1.5; reach 1.5 x 2 = 3.
    QTest::newRow("one low outlier") << QVector<double>{15.0, 7.5, 12.5, 12.0, 14.5, 13.0}
                                     << QVector<double>{6, 12.125, 12.75, 14.125, 12.0, 15.0} << QVector<double>{7.5};
    // Sorted without the NaN: 1, 2, 3, 4, 100. The quartiles are 2 and 4, the reach is 3, the
    // upper limit 7, so the whisker ends at 4.
    QTest::newRow("one high, undefined left out")
        << QVector<double>{4, 100, std::nan(""), 2, 3, 1} << QVector<double>{5, 2, 3, 4, 1, 4} << QVector<double>{100};
    QTest::newRow("a single device") << QVector<double>{14.2} << QVector<double>{1, 14.2, 14.2, 14.2, 14.2, 14.2}
                                     << QVector<double>{};
}

void TestGroupStatistics::boxByHand()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, box);
    const auto b = GroupStatistics::box(values);
    QVERIFY(b);
    // The count is turned into a double so that all six figures compare as one vector.
    QCOMPARE((QVector<double>{double(b->count), b->lowerQuartile, b->median, b->upperQuartile, b->lowerWhisker,
                              b->upperWhisker}),
             box);
    QTEST(b->outliers, "outliers");
    // When no defined value is left there is no box at all, rather than one filled with NaN.
    QVERIFY(!GroupStatistics::box({std::nan("")}));
}

QTEST_MAIN(TestGroupStatistics)
#include "tst_groupstatistics.moc"
