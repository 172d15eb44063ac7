/*
 * Checks the text and the fraction done that RunProgress gives for a list of sweeps, for timed
 * cycles and for holds one after another, and then its two helpers for durations and clock times.
 * Most tests come in pairs: the _data function fills a table and Qt Test calls its partner once
 * for each row. End times are reckoned from the fixed kNow, so the expected texts don't depend on
 * when the test runs.
 */
#include "presenters/RunProgress.h"

#include <QtTest>

namespace {

// Each text has to be one that SweepId::parse accepts, such as "3 Reverse", since its result is
// dereferenced at once.
QVector<SweepId> sweepsOf(const QStringList &texts)
{
    QVector<SweepId> sweeps;
    for (const QString &text : texts)
        sweeps << *SweepId::parse(text);
    return sweeps;
}

} // namespace

// The progress texts and shares each tab shows during a run.
class TestRunProgress : public QObject
{
    Q_OBJECT

private slots:
    void sweeps_data();
    void sweeps();
    void cycles_data();
    void cycles();
    void holds_data();
    void holds();
    void timeText_data();
    void timeText();
    void clockTextNamesTheDayWhenItIsNotToday();
};

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(15, 0, 0));

} // namespace

void TestRunProgress::sweeps_data()
{
    QTest::addColumn<QStringList>("sweepTexts");
    QTest::addColumn<int>("sweep");
    QTest::addColumn<int>("stepsDone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");

    // The fraction is steps done over all steps, at 20 steps a sweep. A sweep of -1 means that
    // none has begun.
    const QStringList oneWay = {"1", "3", "7"};
    const QStringList bothWays = {"1", "1 Reverse", "3", "3 Reverse"};
    QTest::newRow("before the first sweep") << oneWay << -1 << 0 << "Setting up" << 0.0;
    QTest::newRow("first step") << oneWay << 0 << 1 << "Pixel 1 (1 of 3)\nStep 1 of 20" << 1.0 / 60;
    // One whole sweep and 10 steps make 30 of 60.
    QTest::newRow("second pixel, by its number") << oneWay << 1 << 10 << "Pixel 3 (2 of 3)\nStep 10 of 20" << 0.5;
    QTest::newRow("last step") << oneWay << 2 << 20 << "Pixel 7 (3 of 3)\nStep 20 of 20" << 1.0;
    // The count in brackets is of pixels, not sweeps: four sweeps, two pixels. The direction is
    // named only when both are run. Two whole sweeps of four make 0.5.
    QTest::newRow("forward of both ways")
        << bothWays << 2 << 0 << "Pixel 3 (2 of 2), forward sweep\nStep 0 of 20" << 0.5;
    // 20 + 5 steps of 80 make 0.3125.
    QTest::newRow("reverse") << bothWays << 1 << 5 << "Pixel 1 (1 of 2), reverse sweep\nStep 5 of 20" << 0.3125;
}

void TestRunProgress::sweeps()
{
    QFETCH(QStringList, sweepTexts);
    QFETCH(int, sweep);
    QFETCH(int, stepsDone);
    const RunProgress shown = RunProgress::ofSweeps(sweepsOf(sweepTexts), sweep, stepsDone, 20);
    QTEST(shown.text, "text");
    QTEST(shown.fraction, "fraction");
}

void TestRunProgress::cycles_data()
{
    QTest::addColumn<int>("cyclesDone");
    QTest::addColumn<QString>("underWay");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("nextDue");
    QTest::addColumn<double>("hold"); // NaN: cycles follow at once, nothing is held
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");

    // A 24 h run begun at 12:00 (elapsed 3 h at 15:00), cycles every 10 minutes.
    const double hour = 3600;
    const double none = qQNaN();
    // Ten seconds in at 15:00:00 puts the end at 14:59:50 the next day; the seconds are cut off,
    // not rounded.
    QTest::newRow("set-up") << 0 << QString() << 10.0 << 0.0 << none << "Setting up\nEnds at Thu 17 Dec 14:59"
                            << 10 / (24 * hour);
    // With 18 cycles done, the one under way is the 19th.
    QTest::newRow("sweeping") << 18 << "3 Reverse" << 3 * hour << 3 * hour << none
                              << "Cycle 19: Pixel 3 (2 of 2), reverse sweep\nEnds at Thu 17 Dec 12:00" << 0.125;
    // 272 s to go read as 4:32, and the voltage is shown to three decimals.
    QTest::newRow("waiting") << 19 << QString() << 3 * hour << 3 * hour + 272 << 0.7412
                             << "Cycle 19 done, holding at 0.741 V, next sweep in 4:32\nEnds at Thu 17 Dec 12:00"
                             << 0.125;
    // A due time already past reads as due now, never as a negative wait. A hold at 0.0 V is still
    // a hold and is named.
    QTest::newRow("late") << 19 << QString() << 3 * hour << 3 * hour - 5 << 0.0
                          << "Cycle 19 done, holding at 0.0 V, next sweep due now\nEnds at Thu 17 Dec 12:00" << 0.125;
    QTest::newRow("due to the second") << 19 << QString() << 3 * hour << 3 * hour << none
                                       << "Cycle 19 done, next sweep due now\nEnds at Thu 17 Dec 12:00" << 0.125;
    // The next cycle would fall due just as the run ends, so this one is the last. The 0.1 h left
    // ends at 15:06 the same day, hence no date.
    QTest::newRow("the last") << 144 << QString() << 23.9 * hour << 24 * hour << 0.7
                              << "Cycle 144 done, the last of the run\nEnds at 15:06" << 23.9 / 24;
    // The fraction stops at 1.0 though the elapsed time is past 24 h.
    QTest::newRow("past the end") << 144 << "1" << 24.01 * hour << 24 * hour << none
                                  << "Cycle 145: Pixel 1 (1 of 2), forward sweep\nEnds with this cycle" << 1.0;
}

void TestRunProgress::cycles()
{
    QFETCH(int, cyclesDone);
    QFETCH(QString, underWay);
    RunProgress::Cycles run;
    run.cyclesDone = cyclesDone;
    run.sweeps = sweepsOf({"1", "1 Reverse", "3", "3 Reverse"});
    if (!underWay.isEmpty())
        run.sweepUnderWay = SweepId::parse(underWay);
    QFETCH(double, elapsed);
    QFETCH(double, nextDue);
    run.elapsed = elapsed;
    run.nextDue = nextDue;
    QFETCH(double, hold);
    // Left unset for NaN, so that 0.0 stays a real voltage.
    if (!qIsNaN(hold))
        run.hold = hold;
    run.duration = 24 * 3600;
    const RunProgress shown = RunProgress::ofCycles(run, kNow);
    QTEST(shown.text, "text");
    QFETCH(double, fraction);
    QVERIFY(qAbs(shown.fraction - fraction) < 1e-12);
}

void TestRunProgress::holds_data()
{
    QTest::addColumn<int>("pixel");
    QTest::addColumn<double>("held"); // < 0: not yet held
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");

    // Pixels 2, 5 and 6 held 10 minutes each.
    QTest::newRow("before the first") << -1 << -1.0 << "Setting up" << 0.0;
    // Nothing held yet, so three full holds of 10 minutes lie ahead.
    QTest::newRow("set-up of the first") << 0 << -1.0 << "Pixel 2 (1 of 3): setting up\nEnds at 15:30" << 0.0;
    // One hold and a tenth of the next are done, 1.1 of 3. The 9 minutes left and the last pixel's
    // 10 give 15:19.
    QTest::newRow("second, a minute in") << 1 << 60.0 << "Pixel 5 (2 of 3): 9:00 left\nEnds at 15:19" << 1.1 / 3;
    // Half a second left rounds up to 0:01.
    QTest::newRow("last, nearly done") << 2 << 599.5 << "Pixel 6 (3 of 3): 0:01 left\nEnds at 15:00"
                                       << (2 + 599.5 / 600) / 3;
    // Time held beyond the 600 s counts neither as time left nor towards the fraction.
    QTest::newRow("held past its time") << 2 << 700.0 << "Pixel 6 (3 of 3): 0:00 left\nEnds at 15:00" << 1.0;
}

void TestRunProgress::holds()
{
    QFETCH(int, pixel);
    QFETCH(double, held);
    // A negative held in the table becomes an empty optional, which is how ofHolds is told of
    // set-up.
    const RunProgress shown =
        RunProgress::ofHolds({2, 5, 6}, pixel, held < 0 ? std::nullopt : std::optional<double>(held), 600, kNow);
    QTEST(shown.text, "text");
    QFETCH(double, fraction);
    QVERIFY(qAbs(shown.fraction - fraction) < 1e-12);
}

void TestRunProgress::timeText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.0 << "0:00";
    QTest::newRow("below zero") << -3.0 << "0:00";
    QTest::newRow("a part second counts whole") << 6.2 << "0:07";
    QTest::newRow("minutes") << 272.0 << "4:32";
    QTest::newRow("hours") << 11072.0 << "3:04:32";
    // 2 days are 172800 s; the remaining 11072 s are the 3:04:32 of the row before.
    QTest::newRow("days") << 183872.0 << "2 d 3:04:32";
}

void TestRunProgress::timeText()
{
    QFETCH(double, seconds);
    QTEST(RunProgress::timeText(seconds), "text");
}

void TestRunProgress::clockTextNamesTheDayWhenItIsNotToday()
{
    QCOMPARE(RunProgress::clockText(kNow.addSecs(3600), kNow), QStringLiteral("16:00"));
    QCOMPARE(RunProgress::clockText(kNow.addDays(1), kNow), QStringLiteral("Thu 17 Dec 15:00"));
}

QTEST_GUILESS_MAIN(TestRunProgress)
#include "tst_runprogress.moc"
