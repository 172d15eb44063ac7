#include "CellModel.h"
#include "EntryDifference.h"
#include "LifetimeTabTest.h"
#include "ProgressRecorder.h"

#include "core/Settings.h"

#include <QtTest>
#include <qwt_plot_curve.h>

// The Lifetime tab's cycles as an operator reads them, against the simulated instrument on a
// pseudo-terminal: T80 of an ageing cell, cycles that give no figures, the tracked hold, a dark run.
class TestLifetimeCycles : public LifetimeTabTest
{
    Q_OBJECT

private slots:
    void init() { startFixture(); }
    void cleanup() { m_fixture.reset(); }
    void t80OfADegradingCell_data();
    void t80OfADegradingCell();
    void cyclesWithoutFiguresAreGaps();
    void trackedHoldIsLoggedWithEachCycle();
    void darkRunSaysWhatCannotBeHad();
};

// The simulated cell loses photocurrent and shunt as exp(-0.1 h), ten model minutes a real second.
// Its T80 after the first cycle follows from the model: the age at which its maximum power is 80 %
// of the first cycle's. The sweeps' 20 mV steps put each PCE within about 0.1 % of the cell's
// maximum, and the cycles, about 0.25 model hours apart, are interpolated linearly along a curve
// that bends by well under 1 % over one: 2 % of the interval to T80 covers both, with a real
// instrument's reading noise too. The cell only falls, so its TS80 is its T80.
void TestLifetimeCycles::t80OfADegradingCell_data()
{
    QTest::addColumn<double>("noise"); // of the range's full scale
    QTest::newRow("exact readings") << 0.0;
    QTest::newRow("reading noise") << 1e-4;
}

void TestLifetimeCycles::t80OfADegradingCell()
{
    QFETCH(double, noise);
    m_fixture.reset();
    sim::SimulatorOptions options = TabFixture::serialInstrument();
    options.instrument.noise = noise;
    options.instrument.degradationPerHour = 0.1;
    options.instrument.timeScale = 600;
    // On model time: the cell ages by exactly the time the run waited, so T80 is the model's.
    m_fixture = std::make_unique<TabFixture>(options, TabFixture::onModelTime());
    m_fixture->window().getMainView()->setCurrentIndex(1);
    configure(true);
    view()->life_jv->inc_v->setValue(0.02);
    view()->life_jv->end_v->setValue(1.1);
    view()->life_jv->hysteresis->setValue(0);
    view()->life_settings->interval->setValue(0);
    const sim::InstrumentModel &cell = m_fixture->simulator().model();
    const double startHours = cell.hoursElapsed();
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement finished"));
    QVERIFY2(messages().contains("Pixel 2: T80 reached at "), qPrintable(messages()));

    const QList<QByteArray> summary = TabFixture::rows(m_fixture->dataFile("Device 1 T80.csv"));
    QCOMPARE(summary.value(0), QByteArray("Pixel,First PCE (%),T80 (s),T80 (h),TS80 (s),TS80 (h),Highest PCE "
                                          "(%),Cycles Left Out\r"));
    const QList<QByteArray> cells = summary.value(1).chopped(1).split(',');
    QCOMPARE(cells.value(0), QByteArray("Pixel 2"));
    const double t80 = cells.value(2).toDouble();
    QCOMPARE(cells.value(3).toDouble(), t80 / 3600);
    const QList<QByteArray> cycles = TabFixture::rows(m_fixture->dataFile("Device 1 Pixel 2.csv"));
    const double firstTime = cycles.value(1).split(',').value(0).toDouble();
    QCOMPARE(cells.value(1).toDouble(), cycles.value(1).split(',').value(1).toDouble());

    // The catalogue holds what the files hold: each cycle's figures, the T80 summary, the run's files.
    const auto entry = TabFixture::cataloguedRun("lifetime");
    QVERIFY(entry);
    QVERIFY(entry->run.files.contains(m_fixture->dataFile("Device 1 Pixel 2.csv")));
    QVERIFY(entry->run.files.contains(m_fixture->dataFile("Device 1 T80.csv")));
    QCOMPARE(entry->sweeps.size(), cycles.size() - 1); // a row a cycle after the header
    for (int c = 0; c < entry->sweeps.size(); ++c) {
        const CatalogueEntry::Sweep &sweep = entry->sweeps[c];
        const QList<QByteArray> row = cycles[1 + c].chopped(1).split(',');
        QCOMPARE(sweep.cycle, c + 1);
        QCOMPARE(*sweep.elapsed, row[0].toDouble());
        QCOMPARE(sweep.figures->pce, row[1].toDouble());
        QCOMPARE(sweep.figures->series, row[7].toDouble());
        QVERIFY(std::isnan(sweep.figures->p_max_v)); // not found by a lifetime sweep: undefined, not 0
    }
    QCOMPARE(entry->crossings.size(), 1);
    QCOMPARE(*entry->crossings[0].t80, t80);
    QCOMPARE(*entry->crossings[0].t80_reference, cells.value(1).toDouble());

    const double firstAge = startHours + firstTime * 600 / 3600;
    const double firstPower = cell.maximumPowerPoint(2, firstAge).second;
    double low = firstAge, high = firstAge + 10;
    for (int i = 0; i < 100; ++i) {
        const double middle = (low + high) / 2;
        (cell.maximumPowerPoint(2, middle).second > 0.8 * firstPower ? low : high) = middle;
    }
    const double expected = firstTime + (low - firstAge) * 3600 / 600;
    QVERIFY2(
        std::fabs((t80 - firstTime) - (expected - firstTime)) < 0.02 * (expected - firstTime),
        qPrintable(
            QString("T80 %1 s against the model's %2 s (first cycle at %3 s)").arg(t80).arg(expected).arg(firstTime)));
    QVERIFY2(messages().contains(
                 QString("Pixel 2: T80 reached at %1 s (PCE down to 80 % of the first cycle's ").arg(t80, 0, 'f', 1)),
             qPrintable(messages()));
    const double ts80 = cells.value(4).toDouble();
    QVERIFY2(std::fabs((ts80 - firstTime) - (expected - firstTime)) < 0.02 * (expected - firstTime),
             qPrintable(QString("TS80 %1 s against the model's %2 s").arg(ts80).arg(expected)));
    QCOMPARE(cells.value(5).toDouble(), ts80 / 3600);
    QVERIFY(cells.value(6).toDouble() >= cells.value(1).toDouble()); // the highest PCE
    QCOMPARE(cells.value(7), QByteArray("0"));

    const auto difference = entryDifference(
        *entry, importedThroughACatalogue(m_fixture->dataFile("Settings/Device 1 Lifetime Settings.csv")));
    QVERIFY2(!difference, qPrintable(difference.value_or(QString())));
}

// A sweep that stops short of the open-circuit voltage has no Voc and no efficiency: every cycle is
// left out and counted, its row in each pixel file has the time and empty figures, never zeros.
void TestLifetimeCycles::cyclesWithoutFiguresAreGaps()
{
    configure(true);
    view()->life_jv->end_v->setValue(0.5);
    view()->life_jv->hysteresis->setValue(0);
    QVERIFY(runToTheEnd(2));
    const QList<QByteArray> cycles = rows(m_fixture->dataFile("Device 1 Pixel 2.csv"));
    QVERIFY(cycles.size() >= 3);
    for (const QByteArray &row : cycles.mid(1)) {
        const QList<QByteArray> cells = row.chopped(1).split(',');
        QCOMPARE(cells.size(), 10);
        QVERIFY(cells[0].toDouble() >= 0);
        QCOMPARE(cells.mid(1).join(), QByteArray());
    }
    QCOMPARE(rows(m_fixture->dataFile("Device 1 T80.csv")).value(1),
             QByteArray("Pixel 2,none,not reached,not reached,not reached,not reached,none,") +
                 QByteArray::number(cycles.size() - 1) + "\r");
    QVERIFY2(messages().contains("Pixel 2: its figures could not be found this cycle; left out of its trends and T80 "
                                 "(1 so far)"),
             qPrintable(messages()));
    QVERIFY(std::isnan(view()->life_plot->curve(0, 2)->sample(0).y()));
}

// With the tracked hold, each pixel file gains the hold that led up to each sweep: none before the
// first, the cell's maximum power, as the sweep after it finds it, before the others; the settings
// file records the tracking's terms, and the progress says what goes on between cycles.
void TestLifetimeCycles::trackedHoldIsLoggedWithEachCycle()
{
    configure(true);
    view()->life_jv->hysteresis->setValue(0);
    view()->life_jv->inc_v->setValue(0.02);
    view()->life_settings->interval->setValue(0.15); // 9 s, a few of them held
    view()->life_settings->hold_v->setCurrentIndex(Settings::Lifetime::TrackedMaximumPower);
    QVERIFY(view()->life_settings->tracking.step->isEnabled());
    view()->life_settings->tracking.settle->setValue(0.02);
    ProgressRecorder progress(view()->controls);
    QVERIFY(runToTheEnd(2));
    const QString ends = R"(\nEnds at (\d\d:\d\d|\w{3} \d+ \w{3} \d\d:\d\d))";
    QVERIFY2(
        !progress.matching(R"(Cycle 1 done, tracking the maximum power point, next sweep in 0:0\d)" + ends).isEmpty(),
        qPrintable(progress.seen().join(" | ")));
    const QList<QByteArray> cycles = rows(m_fixture->dataFile("Device 1 Pixel 2.csv"));
    QCOMPARE(cycles.value(0), QByteArray("Time (s),PCE (%),FF (%),Jsc (A.cm^-2),Voc (V),Maximum Power (W),"
                                         "R Shunt (Ohm.cm^2),R Series (Ohm.cm^2),Hold Voltage (V),Hold Power "
                                         "(W.cm^-2),Hold Power Least (W.cm^-2),Hold Power Greatest (W.cm^-2),"
                                         "Ideality Factor n,Diode Fit Rs (Ohm.cm^2)\r"));
    QVERIFY(cycles.size() >= 3);
    QCOMPARE(cycles[1].split(',').mid(8, 4).join(), QByteArray()); // no hold before the first sweep
    const QList<QByteArray> second = cycles[2].chopped(1).split(',');
    QCOMPARE(second.size(), 14);
    QVERIFY2(second[8].toDouble() > 0.65 && second[8].toDouble() < 0.85, second[8].constData());
    // What the hold delivered is the maximum power the sweep after it found.
    QVERIFY2(std::fabs(second[9].toDouble() - second[5].toDouble()) < 0.02 * second[5].toDouble(),
             cycles[2].constData());
    QVERIFY(second[10].toDouble() <= second[9].toDouble() && second[9].toDouble() <= second[11].toDouble());
    const QList<QByteArray> settings = rows(m_fixture->dataFile("Settings/Device 1 Lifetime Settings.csv"));
    QCOMPARE(settings[14], QByteArray("Hold Voltage (V),Maximum Power Point (tracked)\r"));
    QCOMPARE(settings[18], QByteArray("Tracking Step (V),0.005\r"));
    QCOMPARE(settings[19], QByteArray("Tracking Settle Time (s),0.02\r"));
}

// Cycles of dark curves: no efficiency, so no T80; the summary's cells are empty and no "nan" or
// "inf" reaches a file or a message.
void TestLifetimeCycles::darkRunSaysWhatCannotBeHad()
{
    configure(true);
    view()->life_jv->illumination->setValue(0);
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    const QString cyclesFile = m_fixture->dataFile("Device 1 Pixel 2.csv");
    QTRY_VERIFY_WITH_TIMEOUT(TabFixture::rows(cyclesFile).size() >= 3, 60000); // a header and two cycles
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement stopped"));
    QCOMPARE(TabFixture::rows(m_fixture->dataFile("Device 1 T80.csv")).value(1), QByteArray("Pixel 2,,,,,,,\r"));
    QCOMPARE(TabFixture::rows(cyclesFile).value(1).split(',').value(1), QByteArray()); // the PCE
    QCOMPARE(TabFixture::undefinedNumbersInFiles(m_fixture->dataDir()), QStringList());
    QCOMPARE(TabFixture::undefinedNumbers(messages()), QStringList());
}

QTEST_MAIN(TestLifetimeCycles)
#include "tst_lifetimecycles.moc"
