#include "CellModel.h"
#include "LifetimeTabTest.h"
#include "ProgressRecorder.h"
#include "SmallFileSystem.h"

#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

// The Lifetime tab driven as an operator would, against the simulated instrument on a
// pseudo-terminal, with its files in a temporary directory: its traces, files and endings.
class TestLifetimeTab : public LifetimeTabTest
{
    Q_OBJECT

private slots:
    void init() { startFixture(); }
    void cleanup() { m_fixture.reset(); }
    void filesGrowCycleByCycle();
    void tracesShowEveryCycleAndBreakAtOneLeftOut();
    void autoSaveOffWritesNothing();
    void manualSwitchingMeasuresPixelOne();
    void abortAsksFirst();
    void fullDiskIsReported();
};

// A first cycle alone shows as a dot; a cycle whose figures could not be found breaks the traces
// (no line across it, no point of zero) and the line goes on from the next.
void TestLifetimeTab::tracesShowEveryCycleAndBreakAtOneLeftOut()
{
    LifetimePlot *plot = view()->life_plot;
    plot->resetPlot({2});
    const QVector<QPair<double, double>> cycles = {{1, 15}, {2, 0}, {3, 13}, {4, 12}};
    CycleRecord cycle;
    cycle.sweeps.append({SweepId{2, false}, LifetimeSweep()});
    for (int i = 0; i < cycles.size(); ++i) {
        LifetimeSweep &sweep = cycle.sweeps[0].second;
        sweep.time = cycles[i].first * 3600;
        sweep.metrics = MetricRecord{cycles[i].second, 71.0, -0.0215, 0.91, 0.0146, 0.7, -0.0208, 2200, 6.4};
        sweep.figures_found = cycles[i].second > 0;
        plot->updatePlot(cycle);
        if (i == 0)
            QVERIFY(inkedAt(plot, {1, 15}));
    }
    QCOMPARE(plot->curve(0, 2)->dataSize(), std::size_t(4));
    QVERIFY(std::isnan(plot->curve(0, 2)->sample(1).y()));
    QVERIFY(std::isnan(plot->curve(3, 2)->sample(1).y()));                          // the Voc trace too
    QCOMPARE(plot->graph_pce->axisScaleDiv(QwtPlot::yLeft).lowerBound() > 0, true); // no zero pulls the axis down
    QVERIFY(inkedAt(plot, {3.5, 12.5}));
    QVERIFY(!inkedAt(plot, {2, 14}));
    // Ticks of different widths (PCE 15, Jsc -0.0215) still leave the canvases on one line.
    QTRY_VERIFY(canvasesAligned());
}

void TestLifetimeTab::filesGrowCycleByCycle()
{
    configure(true);
    ProgressRecorder progress(view()->controls);
    QVERIFY(runToTheEnd(2));
    const QString seen = progress.seen().join(" | ");
    const QString ends = R"(\nEnds at (\d\d:\d\d|\w{3} \d+ \w{3} \d\d:\d\d))";
    QVERIFY2(!progress.matching(R"(Cycle 1: Pixel 2 \(1 of 1\), forward sweep)" + ends).isEmpty(), qPrintable(seen));
    QVERIFY2(
        !progress.matching(R"(Cycle 1 done, holding at [-0-9.e]+ V, next sweep (in 0:0\d|due now))" + ends).isEmpty(),
        qPrintable(seen));
    QVERIFY(view()->controls->progress_label->isHidden());
    QVERIFY2(messages().contains("Holding at "), qPrintable(messages()));

    const QList<QByteArray> forward = rows(m_fixture->dataFile("Device 1 Pixel 2.csv"));
    const QList<QByteArray> reverse = rows(m_fixture->dataFile("Device 1 Pixel 2 Reverse.csv"));
    QCOMPARE(forward[0],
             QByteArray("Time (s),PCE (%),FF (%),Jsc (A.cm^-2),Voc (V),Maximum Power (W),"
                        "R Shunt (Ohm.cm^2),R Series (Ohm.cm^2),Ideality Factor n,Diode Fit Rs (Ohm.cm^2)\r"));
    // The cycle under way at the stop is neither traced nor written.
    const int cycles = forward.size() - 1;
    QVERIFY(cycles >= 2);
    QCOMPARE(reverse.size() - 1, cycles);
    QVERIFY(forward[1].split(',')[1].toDouble() > 10); // a PCE
    // The diode fit of every sweep: n and Rs in the pixel files, the whole fit a row per sweep.
    const sim::PixelParameters &model = sim::defaultPixel(2);
    QVERIFY2(std::fabs(forward[1].split(',')[8].toDouble() - model.n) < 0.01 * model.n, forward[1].constData());
    QVERIFY2(std::fabs(forward[1].split(',')[9].toDouble() - model.rs) < 0.01 * model.rs, forward[1].constData());
    const QList<QByteArray> fits = rows(m_fixture->dataFile("Device 1 Diode Fit.csv"));
    QVERIFY(fits[0].startsWith("Time (s),Pixel,n,n Standard Error,J0 (A.cm^-2),"));
    QCOMPARE(fits.size() - 1, 2 * cycles);
    QCOMPARE(fits[1].split(',').value(1), QByteArray("Pixel 2"));
    QCOMPARE(fits[2].split(',').value(1), QByteArray("Pixel 2 Reverse"));
    QVERIFY2(fits[1].endsWith(",Measured,,,,0\r"), fits[1].constData()); // fitted: no bound, no outlier
    const QList<QByteArray> light = rows(m_fixture->dataFile("Device 1 Light Temperature Data.csv"));
    QCOMPARE(light[0], QByteArray("Time (s),Photodiode Current (A),Temperature (C)\r"));
    QCOMPARE(light.size() - 1, cycles);
    QCOMPARE(QDir(m_fixture->dataFile("J-V Data")).entryList(QDir::Files).size(), cycles);

    const QList<QByteArray> settings = rows(m_fixture->dataFile("Settings/Device 1 Lifetime Settings.csv"));
    QCOMPARE(settings.size(), 16 + 6);
    QCOMPARE(settings[12], QByteArray("Duration (Hours),0.01\r"));
    QCOMPARE(settings[13], QByteArray("Interval (mins),0.01\r"));
    QCOMPARE(settings[14], QByteArray("Hold Voltage (V),Maximum Power\r"));
    QCOMPARE(settings[15], QByteArray("T80 Confirmed By (cycles),2\r"));
    QVERIFY(settings[16].startsWith("Started,20"));
    QVERIFY(settings[20].startsWith("Host Name,"));
    QVERIFY(settings[21].startsWith("Run ID,"));

    // One trace point per cycle for the forward sweep; the reverse sweep is not traced.
    QCOMPARE(int(view()->life_plot->curve(0, 2)->dataSize()), cycles);
    QCOMPARE(int(view()->life_plot->curve(3, 2)->dataSize()), cycles);
    QCOMPARE(view()->life_plot->curve(0, 2)->pen().color(), PixelColours::colour(2));
    // The diode fit's n and Rs are traced too, and any plot shows the figure chosen under it.
    LifetimePlot *plot = view()->life_plot;
    QwtPlotCurve *idealityFactor = plot->curve(LifetimePlot::IdealityFactor, 2);
    QCOMPARE(int(idealityFactor->dataSize()), cycles);
    QVERIFY(std::fabs(idealityFactor->sample(0).y() - model.n) < 0.01 * model.n);
    QVERIFY(!idealityFactor->plot());
    emit plot->figure_boxes[3]->activated(LifetimePlot::IdealityFactor);
    QCOMPARE(idealityFactor->plot(), plot->graph_voc);
    QVERIFY(!plot->curve(LifetimePlot::Voc, 2)->plot());
    QCOMPARE(plot->graph_voc->axisTitle(QwtPlot::yLeft).text(), QString("n"));
    QVERIFY(plot->graph_voc->axisScaleDiv(QwtPlot::yLeft).contains(model.n));
    emit plot->figure_boxes[3]->activated(LifetimePlot::Voc);
    QCOMPARE(plot->curve(LifetimePlot::Voc, 2)->plot(), plot->graph_voc);
    QVERIFY(view()->life_plot->curve(0, 2)->plot());
    QVERIFY(!view()->life_plot->curve(0, 1)->plot());
    QCOMPARE(int(view()->life_jv_plot->curve(2, false)->dataSize()), 11);
    QCOMPARE(int(view()->life_jv_plot->curve(2, true)->dataSize()), 11);
    QCOMPARE(view()->life_jv_plot->curve(2, true)->pen().style(), Qt::CustomDashLine);
    QStringList entries;
    for (QwtPlotItem *item : view()->life_jv_plot->graph_jv->itemList()) {
        if (item->testItemAttribute(QwtPlotItem::Legend))
            entries << item->title().text();
    }
    QCOMPARE(entries, (QStringList{"Pixel 2", "Reverse sweep"}));
    // One time lies on one vertical line in the four stacked plots.
    QTRY_VERIFY(canvasesAligned());

    // A second run numbers its files; the first run's stay as they were.
    view()->message->clear();
    view()->life_settings->duration->setValue(0.0);
    QVERIFY(runToTheEnd());
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Pixel 2 (2).csv")).size(), 1);
    QCOMPARE(rows(m_fixture->dataFile("Device 1 Pixel 2.csv")).size() - 1, cycles);
    QCOMPARE(m_fixture->window().getMainView()->tabText(1), QString("&Lifetime"));
}

void TestLifetimeTab::autoSaveOffWritesNothing()
{
    configure(false);
    QVERIFY(runToTheEnd(1));
    QCOMPARE(QDir(m_fixture->dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(view()->life_plot->curve(1, 2)->dataSize() >= 1);
}

void TestLifetimeTab::manualSwitchingMeasuresPixelOne()
{
    view()->device->switching_box->setCurrentIndex(1);
    view()->device->pixel_count->setValue(5);
    QCOMPARE(view()->device->pixel_count->value(), 1);
    QVERIFY(!view()->device->pixel_count->isEnabled());
    view()->enableUI(false);
    view()->enableUI(true);
    QVERIFY(!view()->device->pixel_count->isEnabled());
    QCOMPARE(view()->getSettings().value("DEVICE", "pixel_list").toList(), QVariantList{1});
}

void TestLifetimeTab::abortAsksFirst()
{
    configure(false);
    const QString question = "Stop Measurement? | Stop the lifetime measurement?";
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton); // nothing running: nothing to ask
    QCOMPARE(m_fixture->asked, QStringList());
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement started"));
    m_fixture->answer = false;
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    QCOMPARE(m_fixture->asked, QStringList{question});
    QTest::qWait(1500);
    QVERIFY(!messages().contains("Measurement finished"));
    m_fixture->answer = true;
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    QCOMPARE(m_fixture->asked, (QStringList{question, question}));
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement stopped", 10000));
    QVERIFY(!messages().contains("Measurement finished"));
}

void TestLifetimeTab::fullDiskIsReported()
{
    SmallFileSystem disk(256);
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    configure(true);
    view()->save->setDirectory(disk.path());
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement started"));
    disk.fill(); // the files exist; the disk fills before the first cycle is written
    QVERIFY(TabFixture::waitForText(view()->message, "J-V Data.csv: No space left on device"));
    QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    // A stop after a failure is still the failure's ending.
    QVERIFY(TabFixture::waitForText(view()->message, "Measurement failed", 10000));
    // No curve file was left empty, and every row that is there is whole (rows fit in the pages the
    // files already hold).
    QCOMPARE(QDir(disk.path() + "/J-V Data").entryList(QDir::Files), QStringList());
    for (const QString &name : {QString("Device 1 Pixel 2.csv"), QString("Device 1 Pixel 2 Reverse.csv")}) {
        for (const QByteArray &row : TabFixture::rows(disk.path() + "/" + name)) {
            QCOMPARE(row.split(',').size(), 10);
            QVERIFY(row.endsWith('\r'));
        }
    }
}

QTEST_MAIN(TestLifetimeTab)
#include "tst_lifetimetab.moc"
