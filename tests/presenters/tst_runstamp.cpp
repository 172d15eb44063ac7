/*
 * Checks the time text and the rows of RunStamp. The time test switches the process to one zone
 * after another and formats the same instant in each; the rows test fixes the header order, then
 * picks values by their position in it.
 */
#include "presenters/RunStamp.h"

#include <QUuid>
#include <QtTest>

#include <ctime>

// The stamp that ends every settings file: its time is the local one with the offset, so a file
// read in another time zone still says when the run began.
class TestRunStamp : public QObject
{
    Q_OBJECT

private slots:
    void isoTextCarriesTheOffset_data();
    void isoTextCarriesTheOffset();
    void rowsFollowTheSettings();
};

void TestRunStamp::isoTextCarriesTheOffset_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");

    const QString noon = "2026-12-17T12:00:00";
    QTest::newRow("UTC") << QByteArray("UTC0") << noon + "+00:00";
    // In these POSIX zone texts the sign is what must be added to local time to get UTC, so CET-1
    // comes out as +01:00 and 3:30 as -03:30.
    QTest::newRow("central Europe, winter") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << "2026-12-17T13:00:00+01:00";
    QTest::newRow("half an hour behind") << QByteArray("<-0330>3:30") << "2026-12-17T08:30:00-03:30";
    QTest::newRow("a quarter ahead") << QByteArray("<+0545>-5:45") << "2026-12-17T17:45:00+05:45";
}

void TestRunStamp::isoTextCarriesTheOffset()
{
    QFETCH(QByteArray, zone);
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the changed TZ.
    tzset();
    const QString text = RunStamp::isoText(QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC));
    // Put back before the comparison, because a failing QTEST returns at once and would leave the
    // zone set for later tests.
    qputenv("TZ", before);
    tzset();
    QTEST(text, "text");
}

void TestRunStamp::rowsFollowTheSettings()
{
    RunStamp stamp = RunStamp::now("192.168.1.40", "M12");
    // The clock is read twice, so a few seconds between the readings are allowed.
    QVERIFY(qAbs(stamp.started.secsTo(QDateTime::currentDateTime())) < 5);
    stamp.started = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    const auto rows = stamp.rows();
    QStringList headers;
    for (const auto &row : rows)
        headers << row.first;
    QCOMPARE(headers,
             (QStringList{"Started", "Program Version", "Instrument Address", "Board Label", "Host Name", "Run ID"}));
    // Each run its own id, a UUID.
    QVERIFY(!QUuid::fromString(std::get<QString>(rows[5].second)).isNull());
    QVERIFY(RunStamp::now("192.168.1.40", "M12").run_id != stamp.run_id);
    QCOMPARE(std::get<QString>(rows[2].second), QString("192.168.1.40"));
    QCOMPARE(std::get<QString>(rows[3].second), QString("M12"));
    QCOMPARE(std::get<QString>(rows[4].second), QSysInfo::machineHostName());
    QVERIFY(!std::get<QString>(rows[1].second).isEmpty());
}

QTEST_GUILESS_MAIN(TestRunStamp)
#include "tst_runstamp.moc"
