#include "CellModel.h"
#include "EntryDifference.h"
#include "ProgressRecorder.h"
#include "SmallFileSystem.h"
#include "TabFixture.h"

#include "core/Settings.h"

#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

namespace {

QList<QByteArray> rows(const QString &path) { return TabFixture::rows(path); }

} // namespace

// The Lifetime tab driven as an operator would, against the simulated instrument on a
// pseudo-terminal, with its files in a temporary directory.
class TestLifetimeTab : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filesGrowCycleByCycle();
    void tracesShowEveryCycleAndBreakAtOneLeftOut();
    void autoSaveOffWritesNothing();
    void manualSwitchingMeasuresPixelOne();
    void abortAsksFirst();
    void fullDiskIsReported();
    void t80OfADegradingCell_data();
    void t80OfADegradingCell();
    void cyclesWithoutFiguresAreGaps();
    void trackedHoldIsLoggedWithEachCycle();
    void darkRunSaysWhatCannotBeHad();

private:
    LifetimeView *view() const { return m_fixture->window().getMainView()->lifetime_view; }
    QString messages() const { return view()->message->toPlainText(); }
    void configure(bool autoSave);
    // Runs; with stopAfterCycles, presses Abort once that many cycles are traced.
    bool runToTheEnd(int stopAfterCycles = 0);
    // The four stacked plots' canvases start at one x.
    bool canvasesAligned() const;

    std::unique_ptr<TabFixture> m_fixture;
};

void TestLifetimeTab::init()
{
    m_fixture = std::make_unique<TabFixture>();
    m_fixture->window().getMainView()->setCurrentIndex(1);
}

void TestLifetimeTab::cleanup() { m_fixture.reset(); }

void TestLifetimeTab::configure(bool autoSave)
{
    for (int i = 0; i < 8; ++i)
        view()->device->pixel_boxes[i]->setChecked(i == 1);
    view()->life_jv->start_v->setValue(0.0);
    view()->life_jv->end_v->setValue(1.0);
    view()->life_jv->inc_v->setValue(0.1);
    view()->life_jv->hysteresis->setValue(1);
    view()->life_settings->duration->setValue(0.01); // 36 s, the shortest the panel offers
    view()->life_settings->interval->setValue(0.01); // 0.6 s
    view()->save->auto_save->setValue(autoSave ? 1 : 0);
    view()->save->setDirectory(m_fixture->dataDir());
}

bool TestLifetimeTab::runToTheEnd(int stopAfterCycles)
{
    QTest::mouseClick(view()->controls->start_button, Qt::LeftButton);
    if (stopAfterCycles > 0) {
        QElapsedTimer untilCycles;
        untilCycles.start();
        while (int(view()->life_plot->curve(0, 2)->dataSize()) < stopAfterCycles && untilCycles.elapsed() < 120000)
            QTest::qWait(20);
        QTest::mouseClick(view()->controls->stop_button, Qt::LeftButton);
    }
    return TabFixture::waitForText(view()->message,
                                   stopAfterCycles > 0 ? "Measurement stopped" : "Measurement finished");
}

bool TestLifetimeTab::canvasesAligned() const
{
    QList<int> lefts;
    for (QwtPlot *plot : {view()->life_plot->graph_pce, view()->life_plot->graph_ff, view()->life_plot->graph_jsc,
                          view()->life_plot->graph_voc})
        lefts << plot->canvas()->mapTo(view()->life_plot, QPoint(0, 0)).x();
    return std::all_of(lefts.begin(), lefts.end(), [&lefts](int left) { return left == lefts.first(); });
}

namespace {

// Whether the PCE canvas shows pixel 2's colour within two pixels of a point (hours, PCE).
bool inkedAt(LifetimePlot *plot, QPointF point)
{
    SingleYPlot *graph = plot->graph_pce;
    graph->replot();
    const QImage image = graph->canvas()->grab().toImage();
    const QPoint at(int(graph->transform(QwtPlot::xBottom, point.x())),
                    int(graph->transform(QwtPlot::yLeft, point.y())));
    const QColor ink = PixelColours::colour(2);
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor seen = image.pixelColor(at + QPoint(dx, dy));
            if (std::abs(seen.red() - ink.red()) + std::abs(seen.green() - ink.green()) +
                    std::abs(seen.blue() - ink.blue()) <
                60)
                return true;
        }
    }
    return false;
}

} // namespace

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

// The simulated cell loses photocurrent and shunt as exp(-0.1 h), ten model minutes a real second.
// Its T80 after the first cycle follows from the model: the age at which its maximum power is 80 %
// of the first cycle's. The sweeps' 20 mV steps put each PCE within about 0.1 % of the cell's
// maximum, and the cycles, about 0.25 model hours apart, are interpolated linearly along a curve
// that bends by well under 1 % over one: 2 % of the interval to T80 covers both, with a real
// instrument's reading noise too. The cell only falls, so its TS80 is its T80.
void TestLifetimeTab::t80OfADegradingCell_data()
{
    QTest::addColumn<double>("noise"); // of the range's full scale
    QTest::newRow("exact readings") << 0.0;
    QTest::newRow("reading noise") << 1e-4;
}

void TestLifetimeTab::t80OfADegradingCell()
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
void TestLifetimeTab::cyclesWithoutFiguresAreGaps()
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
void TestLifetimeTab::trackedHoldIsLoggedWithEachCycle()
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
void TestLifetimeTab::darkRunSaysWhatCannotBeHad()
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

QTEST_MAIN(TestLifetimeTab)
#include "tst_lifetimetab.moc"
