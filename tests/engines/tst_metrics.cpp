#include "engines/Metrics.h"
#include "engines/T80Tracker.h"

#include <QtTest>

#include <cmath>

using Curve = std::vector<double>;
Q_DECLARE_METATYPE(Curve)
struct Cycle
{
    double time; // s
    double pce;  // %
    bool found = true;
};
using Cycles = QVector<Cycle>;
Q_DECLARE_METATYPE(Cycles)

namespace {

// The worked example: -0.2 V to 0.8 V in 0.1 V steps.
const Curve kVoltage = {-0.2, -0.1, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
const Curve kDensity = {-0.0205, -0.0203, -0.0200, -0.0197, -0.0193, -0.0186,
                        -0.0172, -0.0140, -0.0070, 0.0060,  0.0260};

// Equal when both round to the same six significant digits.
bool close6(double actual, double expected)
{
    return QString::number(actual, 'g', 6) == QString::number(expected, 'g', 6);
}

} // namespace

class TestMetrics : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void reverseSweepGivesTheSameFigures();
    void figures_data();
    void figures();
    void noRootInTheBracketTakesTheLine();
    void hysteresisIndex_data();
    void hysteresisIndex();
    void stabilisedOutput_data();
    void stabilisedOutput();
    void stabilisedQuality();
    void noPowerHasNoFigures();
    void darkCurveHasNoCellFigures();
    void looksInverted_data();
    void looksInverted();
    void plausibleCell_data();
    void plausibleCell();
    void t80_data();
    void t80();
};

void TestMetrics::workedExample()
{
    const auto [jscFit, shunt] = Metrics::calculateJscRsh(kVoltage, kDensity);
    QCOMPARE(jscFit, -0.0200); // 0 V was measured
    QVERIFY(close6(shunt, 200.0));
    const auto [voc, series] = Metrics::calculateVocRs(kVoltage, kDensity);
    QVERIFY2(close6(voc, 0.650737), qPrintable(QString::number(voc, 'g', 10)));
    QVERIFY2(close6(series, 7.50963), qPrintable(QString::number(series, 'g', 10)));

    const MetricRecord m = Metrics::calculateMetrics(kVoltage, kDensity, 0.1);
    QCOMPARE(m.p_max_v, 0.5);
    QCOMPARE(m.p_max_j, -0.0140);
    QVERIFY(close6(m.p_max, 0.0070));
    QVERIFY2(close6(m.ff, 53.7852), qPrintable(QString::number(m.ff, 'g', 10)));
    QVERIFY(close6(m.pce, 7.0));
    // Without light nothing is generated: no efficiency, fill factor, Voc or series resistance; the
    // current at 0 V, the shunt and the greatest power stand.
    const MetricRecord dark = Metrics::calculateMetrics(kVoltage, kDensity, 0.0);
    QVERIFY(std::isnan(dark.pce) && std::isnan(dark.ff) && std::isnan(dark.voc) && std::isnan(dark.series));
    QCOMPARE(dark.jsc, m.jsc);
    QCOMPARE(dark.shunt, m.shunt);
    QCOMPARE(dark.p_max, m.p_max);
}

void TestMetrics::reverseSweepGivesTheSameFigures()
{
    const Curve v(kVoltage.rbegin(), kVoltage.rend());
    const Curve j(kDensity.rbegin(), kDensity.rend());
    const MetricRecord up = Metrics::calculateMetrics(kVoltage, kDensity, 0.1);
    const MetricRecord down = Metrics::calculateMetrics(v, j, 0.1);
    QCOMPARE(down.pce, up.pce);
    QCOMPARE(down.voc, up.voc);
    QCOMPARE(down.series, up.series);
    QCOMPARE(down.p_max_v, up.p_max_v);
}

void TestMetrics::figures_data()
{
    QTest::addColumn<Curve>("voltage");
    QTest::addColumn<Curve>("density");
    QTest::addColumn<double>("jsc");
    QTest::addColumn<double>("shunt");
    QTest::addColumn<double>("voc");
    QTest::addColumn<double>("ff");
    QTest::addColumn<double>("pMaxV");

    const double nan = std::nan("");
    // Dark: positive at the lowest voltage, 0 V not measured.
    QTest::newRow("dark curve") << Curve{-0.15, 0.05, 0.25, 0.45} << Curve{0.001, 0.002, 0.004, 0.01} << 0.0 << 0.0
                                << nan << 0.0 << nan;
    // Dark, but 0 V measured: jsc is the density there.
    QTest::newRow("dark curve through 0 V")
        << Curve{-0.2, 0.0, 0.2, 0.4} << Curve{0.001, 0.002, 0.004, 0.01} << 0.002 << 0.0 << nan << nan << nan;
    QTest::newRow("never positive") << Curve{0.0, 0.1, 0.2} << Curve{-0.02, -0.019, -0.015} << -0.02 << nan << 0.0
                                    << 0.0 << nan;
    QTest::newRow("ends at exactly zero")
        << Curve{0.0, 0.1, 0.2, 0.3} << Curve{-0.02, -0.015, -0.008, 0.0} << -0.02 << nan << 0.0 << 0.0 << nan;
    // Points at -0.05 V and 0.05 V: the later one centres the window (points 1..5 of 0..9).
    QTest::newRow("tie near 0 V goes to the later point")
        << Curve{-0.45, -0.35, -0.25, -0.15, -0.05, 0.05, 0.15, 0.25, 0.35, 0.45}
        << Curve{-0.021, -0.0208, -0.0206, -0.0204, -0.0202, -0.0198, -0.0194, -0.0188, 0.0, 0.03}
        << -0.01446388888888889 << 22.304832713754646 << nan << nan << nan;
    QTest::newRow("equal power, first wins")
        << Curve{0.0, 0.2, 0.4, 0.6} << Curve{-0.02, -0.02, -0.01, 0.01} << -0.02 << nan << nan << nan << 0.2;
    // One voltage only: no line, no quadratic, and no NaN anywhere.
    QTest::newRow("single point") << Curve{0.3} << Curve{-0.01} << 0.0 << 0.0 << 0.0 << 0.0 << 0.3;
    QTest::newRow("all voltages equal") << Curve{0.3, 0.3, 0.3} << Curve{-0.01, 0.0, 0.01} << 0.0 << 0.0 << 0.0 << 0.0
                                        << 0.3;
}

void TestMetrics::figures()
{
    QFETCH(Curve, voltage);
    QFETCH(Curve, density);
    QFETCH(double, jsc);
    QFETCH(double, shunt);
    QFETCH(double, voc);
    QFETCH(double, ff);
    QFETCH(double, pMaxV);
    const MetricRecord m = Metrics::calculateMetrics(voltage, density, 0.1);
    // nan in a column means: not checked by this row.
    if (!std::isnan(jsc))
        QVERIFY2(std::fabs(m.jsc - jsc) <= 1e-12, qPrintable(QString::number(m.jsc, 'g', 17)));
    if (!std::isnan(shunt))
        QVERIFY2(std::fabs(m.shunt - shunt) <= 1e-9 * std::max(1.0, shunt),
                 qPrintable(QString::number(m.shunt, 'g', 17)));
    if (!std::isnan(voc))
        QCOMPARE(m.voc, voc);
    if (!std::isnan(ff))
        QCOMPARE(m.ff, ff);
    if (!std::isnan(pMaxV))
        QCOMPARE(m.p_max_v, pMaxV);
    for (double figure : {m.pce, m.ff, m.jsc, m.voc, m.p_max, m.shunt, m.series})
        QVERIFY(std::isfinite(figure));
    if (QTest::currentDataTag() == QByteArray("dark curve"))
        QCOMPARE(m.pce, 0.0);
}

void TestMetrics::noRootInTheBracketTakesTheLine()
{
    // J = (V - 0.12)(V - 0.18): the negative value nearest zero sits at 0.15 V and the smallest
    // positive at 0.1 V, so no root lies strictly between them and voc is the straight line's
    // crossing through those two points.
    const Curve v = {0.0, 0.1, 0.15, 0.2, 0.3};
    Curve j;
    for (double x : v)
        j.push_back((x - 0.12) * (x - 0.18));
    const auto [voc, series] = Metrics::calculateVocRs(v, j);
    const double line = 0.15 - j[2] * (0.1 - 0.15) / (j[1] - j[2]);
    QVERIFY2(std::fabs(voc - line) < 1e-12, qPrintable(QString::number(voc, 'g', 17)));
    QVERIFY(std::isfinite(series));
}

void TestMetrics::hysteresisIndex_data()
{
    QTest::addColumn<double>("forward");
    QTest::addColumn<double>("reverse");
    QTest::addColumn<double>("index");
    QTest::newRow("reverse better") << 15.0 << 20.0 << 0.25;
    QTest::newRow("forward better") << 20.0 << 16.0 << -0.25;
    QTest::newRow("equal") << 12.5 << 12.5 << 0.0;
}

void TestMetrics::hysteresisIndex()
{
    QFETCH(double, forward);
    QFETCH(double, reverse);
    QFETCH(double, index);
    QCOMPARE(Metrics::hysteresisIndex(forward, reverse).value(), index);
    QVERIFY(!Metrics::hysteresisIndex(forward, 0.0));
    // A dark curve's PCE is not a number: neither is any index built on it.
    QVERIFY(!Metrics::hysteresisIndex(std::nan(""), reverse));
    QVERIFY(!Metrics::hysteresisIndex(forward, std::nan("")));
}

void TestMetrics::stabilisedOutput_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("power");
    // A series of one reading a second whose power steps from 10 to 20 mW/cm2 at 250 s.
    QTest::newRow("ten minutes: the last 30 s") << 600.0 << 30.0 << 0.020;
    QTest::newRow("five minutes: the last 30 s, its tenth") << 300.0 << 30.0 << 0.020;
    QTest::newRow("two minutes: the last tenth") << 120.0 << 12.0 << 0.010;
    QTest::newRow("260 s: a tenth over the step") << 260.0 << 26.0 << (16 * 0.010 + 11 * 0.020) / 27; // 234 s to 260 s
}

void TestMetrics::stabilisedOutput()
{
    QFETCH(double, duration);
    QFETCH(double, window);
    QFETCH(double, power);
    GrowingSeries<double> t, v, j;
    for (int second = 0; second <= int(duration); ++second) {
        t.append(second);
        v.append(0.5);
        j.append(second < 250 ? -0.020 : -0.040); // 10 then 20 mW/cm2 at 0.5 V
    }
    const auto output =
        Metrics::stabilisedOutput(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), std::nullopt}, 0.1, 1.0);
    QVERIFY(output);
    QCOMPARE(output->window, window);
    QVERIFY2(std::fabs(output->power - power) < 1e-12, qPrintable(QString::number(output->power, 'g', 17)));
    QCOMPARE(output->voltage, 0.5);
    QVERIFY(std::fabs(output->pce - 100 * power / 0.1) < 1e-9);
    QCOMPARE(output->stabilised(), duration >= 300);
    QVERIFY(!output->tracking_efficiency); // no start sweep
    QVERIFY(!Metrics::stabilisedOutput(StabilisedRecord(), 0.1, 1.0));
    QVERIFY(std::isnan(
        Metrics::stabilisedOutput(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), std::nullopt}, 0.0, 1.0)
            ->pce));
}

// Over the window the power rises steadily from 19 to 21 mW/cm2 (2 mW/cm2 in 30 s against a mean of
// 20: 20 %/min) and alternates by 1 mW/cm2 about that line; the start sweep found 25 mW/cm2.
void TestMetrics::stabilisedQuality()
{
    GrowingSeries<double> t, v, j;
    for (int second = 0; second <= 600; ++second) {
        const double trend = 0.019 + 0.002 * (second - 570) / 30.0;
        const double power = second < 570 ? 0.019 : trend + (second % 2 == 0 ? 0.001 : -0.001);
        t.append(second);
        v.append(0.5);
        j.append(-power / 0.5);
    }
    MetricRecord sweep;
    sweep.p_max = 0.025;
    const auto output =
        Metrics::stabilisedOutput(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), sweep}, 0.1, 25.0);
    QVERIFY(output);
    QVERIFY(output->stabilised()); // 20 %/min is within a limit of 25
    // and beyond the usual 1 %/min, however long it was held
    QVERIFY(!Metrics::stabilisedOutput(StabilisedRecord{t.snapshot(), v.snapshot(), j.snapshot(), sweep}, 0.1, 1.0)
                 ->stabilised());
    QVERIFY2(std::fabs(output->power - 0.020) < 1e-4, // 16 readings above the line, 15 below
             qPrintable(QString::number(output->power, 'g', 17)));
    QVERIFY2(std::fabs(output->tracking_efficiency.value() - 100 * output->power / 0.025) < 1e-9,
             qPrintable(QString::number(*output->tracking_efficiency)));
    // The alternation adds a little to the slope's 31 points; the line's own is 20 %/min.
    QVERIFY2(std::fabs(output->drift - 20) < 1, qPrintable(QString::number(output->drift)));
    QVERIFY2(output->spread > 0.001 && output->spread < 0.0012, qPrintable(QString::number(output->spread)));
}

// A pixel left for giving no power (an open contact's noise, a cell wired the other way) has no
// figures under light: no efficiency of -4 %; in the dark its hold is still described.
void TestMetrics::noPowerHasNoFigures()
{
    GrowingSeries<double> t, v, j;
    for (int second = 0; second <= 10; ++second) {
        t.append(second);
        v.append(0.5);
        j.append(second % 2 ? 1e-3 : -1e-4); // consumes more than it gives
    }
    const StabilisedRecord record{t.snapshot(), v.snapshot(), j.snapshot(), std::nullopt};
    QVERIFY(!Metrics::stabilisedOutput(record, 0.1, 1.0));
    const auto dark = Metrics::stabilisedOutput(record, 0.0, 1.0);
    QVERIFY(dark && std::isnan(dark->pce));
}

// A dark curve generates nothing: Voc, FF, PCE and a series resistance (its slope at zero current is
// the shunt's) are not numbers; Jsc and the shunt stand.
void TestMetrics::darkCurveHasNoCellFigures()
{
    const MetricRecord m = Metrics::calculateMetrics({-0.2, -0.1, 0.0, 0.1, 0.2, 0.4, 0.6},
                                                     {-2e-6, -1e-6, 0.0, 1e-6, 2e-6, 1e-4, 1e-2}, 0.0);
    for (double figure : {m.voc, m.ff, m.pce, m.series})
        QVERIFY(std::isnan(figure));
    QCOMPARE(m.jsc, 0.0);
    QVERIFY(std::isfinite(m.shunt) && m.shunt > 0);
}

void TestMetrics::looksInverted_data()
{
    QTest::addColumn<double>("jsc");
    QTest::addColumn<double>("vmp");
    QTest::addColumn<double>("illumination");
    QTest::addColumn<bool>("inverted");
    QTest::newRow("a generating cell") << -0.02 << 0.7 << 0.1 << false;
    QTest::newRow("wired the other way, swept through 0 V") << 0.02 << -0.7 << 0.1 << true;
    QTest::newRow("wired the other way, swept from 0 V") << 0.02 << 0.0 << 0.1 << true;
    QTest::newRow("an open contact") << 0.0 << 0.0 << 0.1 << false;
    QTest::newRow("a dark curve") << 1e-9 << 0.0 << 0.0 << false;
}

void TestMetrics::looksInverted()
{
    QFETCH(double, jsc);
    QFETCH(double, vmp);
    QFETCH(double, illumination);
    QFETCH(bool, inverted);
    MetricRecord m;
    m.jsc = jsc;
    m.p_max_v = vmp;
    QCOMPARE(Metrics::looksInverted(m, illumination), inverted);
}

void TestMetrics::t80_data()
{
    QTest::addColumn<Cycles>("cycles");
    QTest::addColumn<int>("persistence");
    QTest::addColumn<double>("t80"); // s, -1 for not reached
    QTest::addColumn<double>("ts80");
    QTest::addColumn<int>("leftOut");
    const double nan = std::nan("");
    QTest::newRow("between cycles") << Cycles{{0, 20}, {100, 18}, {200, 14}, {300, 10}} << 1 << 150.0 << 150.0 << 0;
    QTest::newRow("exactly on a cycle") << Cycles{{0, 10}, {60, 9}, {120, 8}, {180, 5}} << 1 << 120.0 << 120.0 << 0;
    QTest::newRow("first fall only") << Cycles{{0, 10}, {60, 7}, {120, 9.5}, {180, 6}} << 1 << 40.0 << 40.0 << 0;
    QTest::newRow("a dip that recovers") << Cycles{{0, 10}, {60, 7}, {120, 9.5}, {180, 7.5}, {240, 6}} << 2 << 165.0
                                         << 165.0 << 0;
    QTest::newRow("not reached") << Cycles{{0, 10}, {60, 9}, {120, 8.5}} << 2 << -1.0 << -1.0 << 0;
    QTest::newRow("first cycle failed") << Cycles{{0, 0, false}, {60, 10}, {120, 9}, {180, 7}, {240, 6}} << 2 << 150.0
                                        << 150.0 << 1;
    QTest::newRow("a failed cycle is no fall")
        << Cycles{{0, 10}, {60, 0, false}, {120, 9.5}, {180, 9}} << 1 << -1.0 << -1.0 << 1;
    QTest::newRow("a zero efficiency is left out") << Cycles{{0, 10}, {60, 0}, {120, 9.5}} << 1 << -1.0 << -1.0 << 1;
    QTest::newRow("a later cycle not a number")
        << Cycles{{0, 10}, {60, nan, false}, {120, 7}, {180, 6}} << 2 << 80.0 << 80.0 << 1;
    QTest::newRow("a failed cycle within a fall")
        << Cycles{{0, 10}, {60, 7}, {120, 0, false}, {180, 7}} << 2 << 40.0 << 40.0 << 1;
    QTest::newRow("a rise, then a fall") << Cycles{{0, 10},   {60, 14},  {120, 15}, {180, 13},
                                                   {240, 11}, {300, 10}, {360, 7},  {420, 6}}
                                         << 2 << 340.0 << 210.0 << 0;
    QTest::newRow("dark curves") << Cycles{{0, nan}, {60, nan}} << 2 << -1.0 << -1.0 << 0;
    QTest::newRow("every cycle failed") << Cycles{{0, 0, false}, {60, 0, false}} << 2 << -1.0 << -1.0 << 2;
}

void TestMetrics::t80()
{
    QFETCH(Cycles, cycles);
    QFETCH(int, persistence);
    QFETCH(double, t80);
    QFETCH(double, ts80);
    QFETCH(int, leftOut);
    T80Tracker tracker(persistence);
    int t80Reports = 0, ts80Reports = 0;
    for (const Cycle &cycle : cycles) {
        const T80Tracker::Reached reached = tracker.add(SweepId{2, true}, cycle.time, cycle.pce, cycle.found);
        t80Reports += reached.t80 ? 1 : 0;
        ts80Reports += reached.ts80 ? 1 : 0;
        tracker.add(SweepId{3, false}, cycle.time, 10.0); // another sweep, steady
    }
    QCOMPARE(tracker.sweeps().size(), 2);
    const T80Tracker::Sweep &followed = tracker.sweeps()[0];
    QCOMPARE(followed.id.text(), QString("2 Reverse"));
    const auto check = [](const T80Tracker::Crossing &crossing, double expected, int reports, const char *name) {
        QVERIFY2(bool(crossing.time) == (expected >= 0), name);
        QCOMPARE(reports, expected >= 0 ? 1 : 0);
        if (crossing.time)
            QVERIFY2(std::fabs(*crossing.time - expected) < 1e-9,
                     qPrintable(QStringLiteral("%1 %2").arg(name).arg(*crossing.time)));
    };
    check(followed.t80, t80, t80Reports, "T80");
    check(followed.ts80, ts80, ts80Reports, "TS80");
    QCOMPARE(followed.leftOut, leftOut);
    QVERIFY(!tracker.sweeps()[1].t80.time && !tracker.sweeps()[1].ts80.time);
}

void TestMetrics::plausibleCell_data()
{
    QTest::addColumn<double>("jsc");
    QTest::addColumn<double>("voc");
    QTest::addColumn<double>("ff");
    QTest::addColumn<double>("pce");
    QTest::addColumn<double>("illumination");
    QTest::addColumn<bool>("counts");
    // Swept from -0.2 to 1.1 V.
    QTest::newRow("a cell") << -0.021 << 0.91 << 72.5 << 13.9 << 100.0 << true;
    // What an open contact's noise gave in a real run.
    QTest::newRow("fill factor of 295 %") << -1e-6 << 0.4 << 295.0 << 3e-5 << 100.0 << false;
    QTest::newRow("fill factor of 3.8e8 %") << -1e-9 << 0.01 << 3.8e8 << 0.0022 << 100.0 << false;
    QTest::newRow("negative Voc") << -1e-6 << -0.05 << 40.0 << 1e-5 << 100.0 << false;
    QTest::newRow("Jsc of the wrong sign") << 2e-6 << 0.3 << 40.0 << 1e-5 << 100.0 << false;
    QTest::newRow("Voc beyond the sweep") << -0.021 << 1.4 << 72.5 << 13.9 << 100.0 << false;
    QTest::newRow("no Voc") << -0.021 << std::nan("") << 72.5 << 13.9 << 100.0 << false;
    QTest::newRow("fill factor of 0") << -0.021 << 0.91 << 0.0 << 13.9 << 100.0 << false;
    QTest::newRow("dark: nothing to find") << 1e-9 << -0.05 << 0.0 << std::nan("") << 0.0 << true;
}

// A cycle counts for its sweep's trends and T80 only when its curve is a solar cell's.
void TestMetrics::plausibleCell()
{
    QFETCH(double, jsc);
    QFETCH(double, voc);
    QFETCH(double, ff);
    QFETCH(double, pce);
    QFETCH(double, illumination);
    MetricRecord m{pce, ff, jsc, voc, 0.01, 0.7, -0.015, 2000, 5};
    QTEST(Metrics::figuresFound(m, illumination, -0.2, 1.1), "counts");
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
