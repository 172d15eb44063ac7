/*
 * Checks DiodeFit::fit on current-voltage curves whose true parameters are known. The curves come
 * from two sources: sweep() computes them with the simulator and can add noise, and exactCurves()
 * reads high-precision ones from a data file. The tests compare each DiodeFitRecord with the
 * truth, within a fixed tolerance or within three of the fit's own standard errors.
 * relativeErrors() decides, apart from the fit, which parameters a curve can determine at all, and
 * so how strict fitsEveryDeterminedCurve may be.
 */
#include "CellModel.h"

#include "engines/DiodeFit.h"

#include <QtTest>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

// Lets std::vector<double> be the type of a test table's column, as saysNoFit_data needs.
Q_DECLARE_METATYPE(std::vector<double>)

// The diode fit against the simulated pixels, whose curves the simulator solves from known
// single-diode parameters on its own: the fit gives those parameters back.
namespace {

// The two vectors run in parallel: the same index in both is one reading.
struct Sweep
{
    std::vector<double> voltage;
    std::vector<double> density;
};

// -0.2 to 1.2 V in 201 points, with Gaussian noise of a standard deviation (A/cm2), relative to
// each reading when relative.
Sweep sweep(int pixel, double suns, double noise = 0, bool relative = false)
{
    // The generator is made anew with a fixed seed at each call, so the same arguments always give
    // the same noise.
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Sweep s;
    for (int i = 0; i <= 200; ++i) {
        // Steps of 1.4 / 200 = 0.007 V: i = 0 gives -0.2 V and i = 200 gives 1.2 V.
        const double v = -0.2 + 1.4 * i / 200;
        const double j = sim::cellCurrentDensity(sim::defaultPixel(pixel), v, suns, 25.0);
        s.voltage.push_back(v);
        s.density.push_back(j + gauss(random) * noise * (relative ? std::fabs(j) : 1.0));
    }
    return s;
}

QString off(const char *name, double fitted, double model)
{
    return QStringLiteral("%1 %2 against %3").arg(name).arg(fitted, 0, 'g', 6).arg(model, 0, 'g', 6);
}

// A cell's curve solved to 60 digits from its parameters (exact_diode_curves.py wrote them).
struct ExactCurve
{
    int cell = 0;
    bool dark = false;
    DiodeParameters truth;
    Sweep sweep;
};

// Reads the file at the first call and keeps the curves for the rest of the program, so the
// returned reference stays valid. If the file can't be opened the list is empty, which the size
// check in fitsEveryDeterminedCurve_data reports.
const QVector<ExactCurve> &exactCurves()
{
    static const QVector<ExactCurve> curves = [] {
        QVector<ExactCurve> read;
        QFile file(QFINDTESTDATA("data/exact_diode_curves.csv"));
        if (!file.open(QIODevice::ReadOnly))
            return read;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> cells = file.readLine().trimmed().split(',');
            const int cell = cells[0].toInt();
            const bool dark = cells[1] == "1";
            // The file has one row per reading, with the curve's cell, dark flag and parameters
            // repeated on each. A new curve starts when cell or flag changes, so the rows of one
            // curve must stand together.
            if (read.isEmpty() || read.last().cell != cell || read.last().dark != dark)
                read.append(ExactCurve{cell,
                                       dark,
                                       DiodeParameters{cells[2].toDouble(), cells[3].toDouble(), cells[4].toDouble(),
                                                       cells[5].toDouble(), cells[6].toDouble()},
                                       {}});
            read.last().sweep.voltage.push_back(cells[7].toDouble());
            read.last().sweep.density.push_back(cells[8].toDouble());
        }
        return read;
    }();
    return curves;
}

// How closely a curve fixes each unknown (ln J0, n, Rs, 1/Rsh, Jph), as relative errors, when each
// point could be told apart to 1e-4 of the photocurrent (of its own size in the dark): from the
// model's slopes at the truth.
std::array<double, 5> relativeErrors(const ExactCurve &curve)
{
    // 298.15 K is 25 C, the temperature the fit takes when it is given none.
    const double vt = DiodeFit::thermalVoltage(298.15);
    // In the dark there is no photocurrent to find, so the last unknown, Jph, is left out.
    const int unknowns = curve.dark ? 4 : 5;
    const DiodeParameters &t = curve.truth;
    // The unknowns are held as ln J0, n, Rs, 1/Rsh, Jph, while DiodeParameters wants n, J0, Rs,
    // Rsh, Jph; this turns one order and form into the other.
    const auto model = [&](const std::array<double, 5> &x, double v) {
        return DiodeFit::current(DiodeParameters{x[1], std::exp(x[0]), x[2], 1 / x[3], x[4]}, vt, v);
    };
    const std::array<double, 5> x{std::log(t.j0), t.n, t.rs, 1 / t.rsh, t.jph};
    const std::vector<double> &j = curve.sweep.density;
    const double top = std::fabs(j.back());
    Eigen::MatrixXd slopes(Eigen::Index(j.size()), unknowns);
    for (std::size_t i = 0; i < j.size(); ++i) {
        // The smallest difference that counts at this point. In the dark a ten-thousandth of the
        // last reading is added to the reading's size, which keeps the scale above zero near 0 V,
        // where the current vanishes and the division below would fail.
        const double scale = 1e-4 * (curve.dark ? std::fabs(j[i]) + 1e-4 * top : t.jph);
        for (int u = 0; u < unknowns; ++u) {
            std::array<double, 5> up = x, down = x;
            // A millionth of the unknown's size, but at least 1e-9, so that a tiny one still
            // moves: for 1/Rsh = 1e-6 the step is 1e-6 x 1e-3 = 1e-9.
            const double step = 1e-6 * std::max(std::fabs(x[std::size_t(u)]), 1e-3);
            up[std::size_t(u)] += step;
            down[std::size_t(u)] -= step;
            // A central difference, divided by the scale, so each row counts in units of the
            // smallest difference that can be told.
            slopes(Eigen::Index(i), u) =
                (model(up, curve.sweep.voltage[i]) - model(down, curve.sweep.voltage[i])) / (2 * step) / scale;
        }
    }
    // The usual least-squares covariance: with rows scaled to unit error, the diagonal holds the
    // variance of each unknown.
    const Eigen::MatrixXd covariance = (slopes.transpose() * slopes).inverse();
    std::array<double, 5> relative{};
    // The first unknown is a logarithm, and a small error of ln J0 is already the relative error
    // of J0, so it is not divided. In the dark the entry for Jph stays 0.
    for (int u = 0; u < unknowns; ++u)
        relative[std::size_t(u)] = std::sqrt(covariance(u, u)) / (u == 0 ? 1.0 : std::fabs(x[std::size_t(u)]));
    return relative;
}

} // namespace

class TestDiodeFit : public QObject
{
    Q_OBJECT

private slots:
    void givesTheModelBack_data();
    void givesTheModelBack();
    void fitsEveryDeterminedCurve_data();
    void fitsEveryDeterminedCurve();
    void leavesAnOutlierOut();
    void boundsWhatTheCurveDoesNotFix();
    void errorsHoldOnNoisyRepeats_data();
    void errorsHoldOnNoisyRepeats();
    void noiseLiesWithinItsErrors_data();
    void noiseLiesWithinItsErrors();
    void saysNoFit_data();
    void saysNoFit();
    void takesTheCellsTemperature_data();
    void takesTheCellsTemperature();
};

void TestDiodeFit::givesTheModelBack_data()
{
    QTest::addColumn<int>("pixel");
    QTest::addColumn<double>("suns");
    // Each pixel is fitted both lit and dark, since the two take different paths through the
    // checks.
    for (int pixel : {1, 4, 8}) {
        QTest::addRow("pixel %d, 1 sun", pixel) << pixel << 1.0;
        QTest::addRow("pixel %d, dark", pixel) << pixel << 0.0;
    }
}

void TestDiodeFit::givesTheModelBack()
{
    QFETCH(int, pixel);
    QFETCH(double, suns);
    const Sweep s = sweep(pixel, suns);
    // The fit is told that the curve is dark, and given no temperature, so it has to assume 25 C;
    // the last two checks confirm that the record says so.
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, suns == 0, std::nullopt);
    QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
    const sim::PixelParameters &model = sim::defaultPixel(pixel);
    QVERIFY2(std::fabs(fit.value.n / model.n - 1) < 0.01, qPrintable(off("n", fit.value.n, model.n)));
    QVERIFY2(std::fabs(fit.value.rs / model.rs - 1) < 0.01, qPrintable(off("Rs", fit.value.rs, model.rs)));
    QVERIFY2(std::fabs(fit.value.rsh / model.rsh - 1) < 0.01, qPrintable(off("Rsh", fit.value.rsh, model.rsh)));
    // J0 has a wider tolerance than the rest because n stands in the exponent beside it: a small
    // error in n shifts J0 by far more.
    QVERIFY2(std::fabs(fit.value.j0 / model.j0 - 1) < 0.05, qPrintable(off("J0", fit.value.j0, model.j0)));
    if (suns > 0)
        QVERIFY2(std::fabs(fit.value.jph / model.jph - 1) < 0.01, qPrintable(off("Jph", fit.value.jph, model.jph)));
    else
        QCOMPARE(fit.value.jph, 0.0);
    // The curve has no noise, so hardly anything may be left between it and the fitted model.
    QVERIFY(fit.rms < 1e-6);
    QVERIFY(!fit.measuredTemperature);
    QCOMPARE(fit.celsius, 25.0);
}

void TestDiodeFit::fitsEveryDeterminedCurve_data()
{
    QTest::addColumn<int>("index");
    // Guards against a data file that is missing or cut short, which would otherwise leave fewer
    // rows to run without any complaint.
    QVERIFY(exactCurves().size() == 48);
    for (int i = 0; i < exactCurves().size(); ++i)
        QTest::addRow("cell %d, %s", exactCurves()[i].cell, exactCurves()[i].dark ? "dark" : "light") << i;
}

// What the curve fixes clearly (an error under a tenth of the value at the truth) the fit gives
// back within n, Rs, Rsh and Jph 1 %, J0 5 %; what it does not, the fit gives as a bound the truth
// lies within, or with an error the truth lies within three of.
void TestDiodeFit::fitsEveryDeterminedCurve()
{
    QFETCH(int, index);
    const ExactCurve &curve = exactCurves()[index];
    const std::array<double, 5> fixedBy = relativeErrors(curve);
    const DiodeParameters &t = curve.truth;
    const DiodeFitRecord fit = DiodeFit::fit(curve.sweep.voltage, curve.sweep.density, curve.dark, std::nullopt);
    // Only J0, n and Jph decide whether a fit must succeed. Rs and Rsh are judged one by one
    // further down, as the fit may give these as bounds.
    const bool determined = fixedBy[0] < 0.1 && fixedBy[1] < 0.1 && (curve.dark || fixedBy[4] < 0.1);
    if (fit.noFit) {
        QVERIFY2(!determined, qPrintable(QStringLiteral("no fit (%1) of a determined curve").arg(*fit.noFit)));
        QVERIFY(!fit.noFit->isEmpty());
        return;
    }
    QCOMPARE(fit.outliers, 0);
    // A clearly fixed value must be close; any other may instead lie within three errors. For a
    // truth of 1.5 at 1 %, 1.51 passes and 1.52 does not; if the value is not clearly fixed and
    // its error is 0.01, 1.52 passes too, as 0.02 is under 0.03.
    const auto within = [](const char *name, double value, double error, double truth, double tolerance, bool clear) {
        const bool close = std::fabs(value / truth - 1) < tolerance;
        QVERIFY2(close || (!clear && std::fabs(value - truth) <= 3 * error),
                 qPrintable(off(name, value, truth) + QStringLiteral(", error %1").arg(error)));
    };
    within("n", fit.value.n, fit.error.n, t.n, 0.01, determined);
    within("J0", fit.value.j0, fit.error.j0, t.j0, 0.05, determined);
    if (!curve.dark)
        within("Jph", fit.value.jph, fit.error.jph, t.jph, 0.01, determined);
    // A bound is accepted only where the curve leaves Rs open by a tenth or more, and the truth
    // must respect it; otherwise Rs is checked as a value. Rsh follows the same scheme with a
    // lower bound.
    if (fit.rsAtMost) {
        QVERIFY2(fixedBy[2] >= 0.1, "a clearly fixed Rs given as a bound");
        QVERIFY2(t.rs <= *fit.rsAtMost, qPrintable(off("Rs at most", *fit.rsAtMost, t.rs)));
    } else {
        within("Rs", fit.value.rs, fit.error.rs, t.rs, 0.01, fixedBy[2] < 0.1);
    }
    if (fit.rshAtLeast) {
        QVERIFY2(fixedBy[3] >= 0.1, "a clearly fixed Rsh given as a bound");
        QVERIFY2(t.rsh >= *fit.rshAtLeast, qPrintable(off("Rsh at least", *fit.rshAtLeast, t.rsh)));
    } else {
        within("Rsh", fit.value.rsh, fit.error.rsh, t.rsh, 0.01, fixedBy[3] < 0.1);
    }
}

// A reading far off (a garbled number) is left out and said; the rest fit as before.
void TestDiodeFit::leavesAnOutlierOut()
{
    Sweep s = sweep(1, 1.0);
    // Index 120 is the reading at 0.64 V, well inside the sweep.
    s.density[120] = 9.9e37;
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, false, std::nullopt);
    QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
    QCOMPARE(fit.outliers, 1);
    const sim::PixelParameters &model = sim::defaultPixel(1);
    QVERIFY2(std::fabs(fit.value.n / model.n - 1) < 0.01, qPrintable(off("n", fit.value.n, model.n)));
    QVERIFY2(std::fabs(fit.value.jph / model.jph - 1) < 0.01, qPrintable(off("Jph", fit.value.jph, model.jph)));
    // The rms stays as small as on a clean curve, which shows that the reading left out does not
    // count in it either.
    QVERIFY(fit.rms < 1e-6);
}

// A good cell's shunt under reading noise changes the curve less than the noise: the fit says the
// bound the curve sets, which the truth lies beyond, and fits the rest.
void TestDiodeFit::boundsWhatTheCurveDoesNotFix()
{
    // The first lit curve with a shunt above 5e5. At 1 V such a shunt carries less than 2e-6
    // A/cm2, a tenth of the noise of 2e-5 added below.
    const auto good = std::find_if(exactCurves().cbegin(), exactCurves().cend(),
                                   [](const ExactCurve &c) { return !c.dark && c.truth.rsh > 5e5; });
    QVERIFY(good != exactCurves().cend());
    // A copy, because exactCurves() is shared by the tests and must not take on the noise.
    Sweep s = good->sweep;
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 2e-5);
    for (double &j : s.density)
        j += gauss(random);
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, false, std::nullopt);
    QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
    QVERIFY(fit.rshAtLeast.has_value());
    QVERIFY2(good->truth.rsh >= *fit.rshAtLeast, qPrintable(off("Rsh at least", *fit.rshAtLeast, good->truth.rsh)));
    // The noise hides only the shunt; the series resistance must still come out as a value and not
    // as a bound.
    QVERIFY(!fit.rsAtMost);
    QVERIFY2(std::fabs(fit.value.n - good->truth.n) <= 3 * fit.error.n,
             qPrintable(off("n", fit.value.n, good->truth.n)));
}

void TestDiodeFit::errorsHoldOnNoisyRepeats_data()
{
    QTest::addColumn<double>("suns");
    QTest::addColumn<double>("noise"); // of each reading's own size in the dark
    QTest::newRow("1 sun") << 1.0 << 2e-5;
    QTest::newRow("dark") << 0.0 << 0.02;
}

// Over repeats with fresh noise, the truth lies within three standard errors at least 95 % of the
// time, and in the dark the mean of the fits shows no bias beyond what the scatter allows (weights
// from the noisy readings pulled n and Rsh up).
void TestDiodeFit::errorsHoldOnNoisyRepeats()
{
    QFETCH(double, suns);
    QFETCH(double, noise);
    const sim::PixelParameters &model = sim::defaultPixel(1);
    // In the same order as names, value and error below. The photocurrent grows with the light, so
    // its truth is scaled by suns.
    const std::array<double, 5> truth{model.n, model.j0, model.rs, model.rsh, suns * model.jph};
    const std::array<const char *, 5> names{"n", "J0", "Rs", "Rsh", "Jph"};
    // Jph is last in the arrays, so stopping at four leaves it out in the dark, where its truth of
    // 0 has nothing to be estimated.
    const int parameters = suns > 0 ? 5 : 4;
    constexpr int kRepeats = 40;
    // One generator serves all repeats and runs on from each to the next, which gives every repeat
    // fresh noise.
    std::mt19937 random(29);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::array<int, 5> within{};
    std::array<double, 5> sum{}, squares{};
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        // Asked for without noise: sweep() starts its own generator from the same seed at each
        // call and would repeat the same noise every time.
        Sweep s = sweep(1, suns);
        for (double &j : s.density)
            j += gauss(random) * noise * (suns > 0 ? 1.0 : std::fabs(j));
        const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, suns == 0, std::nullopt);
        QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
        const std::array<double, 5> value{fit.value.n, fit.value.j0, fit.value.rs, fit.value.rsh, fit.value.jph};
        const std::array<double, 5> error{fit.error.n, fit.error.j0, fit.error.rs, fit.error.rsh, fit.error.jph};
        for (int p = 0; p < parameters; ++p) {
            // The comparison adds 1 when the truth lies within three errors, otherwise 0.
            within[std::size_t(p)] +=
                std::fabs(value[std::size_t(p)] - truth[std::size_t(p)]) <= 3 * error[std::size_t(p)];
            sum[std::size_t(p)] += value[std::size_t(p)];
            squares[std::size_t(p)] += value[std::size_t(p)] * value[std::size_t(p)];
        }
    }
    for (int p = 0; p < parameters; ++p) {
        const std::size_t u = std::size_t(p);
        // 0.95 x 40 = 38, so at most two of the forty repeats may miss.
        QVERIFY2(within[u] >= 0.95 * kRepeats,
                 qPrintable(QStringLiteral("%1 within 3 SE in %2 of %3").arg(names[u]).arg(within[u]).arg(kRepeats)));
        const double mean = sum[u] / kRepeats;
        // The mean of the squares less the square of the mean; max() keeps a rounding error just
        // below zero from reaching the square root.
        const double spread = std::sqrt(std::max(squares[u] / kRepeats - mean * mean, 0.0));
        // The mean of 40 fits scatters by the spread over the root of 40, so about 0.47 of the
        // spread is allowed. The small last term leaves room for rounding when the spread is close
        // to nothing.
        QVERIFY2(std::fabs(mean - truth[u]) <= 3 * spread / std::sqrt(double(kRepeats)) + 1e-9 * truth[u],
                 qPrintable(off(names[u], mean, truth[u]) + QStringLiteral(" on average, spread %1").arg(spread)));
    }
}

void TestDiodeFit::noiseLiesWithinItsErrors_data()
{
    QTest::addColumn<int>("pixel");
    QTest::addColumn<double>("suns");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("relative");
    QTest::newRow("1 sun") << 1 << 1.0 << 2e-5 << false;
    QTest::newRow("dark") << 1 << 0.0 << 0.005 << true;
}

// A single noisy curve for each row. The noise comes from the fixed seed in sweep(), so the result
// is the same at each run and does not fail by chance now and then.
void TestDiodeFit::noiseLiesWithinItsErrors()
{
    QFETCH(int, pixel);
    QFETCH(double, suns);
    QFETCH(double, noise);
    QFETCH(bool, relative);
    // The dark noise is relative to each reading, as the dark current spans many orders of
    // magnitude and a constant noise would drown the small readings.
    const Sweep s = sweep(pixel, suns, noise, relative);
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, suns == 0, std::nullopt);
    QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
    const sim::PixelParameters &model = sim::defaultPixel(pixel);
    const QList<std::tuple<const char *, double, double, double>> checks = {
        {"n", fit.value.n, fit.error.n, model.n},
        {"J0", fit.value.j0, fit.error.j0, model.j0},
        {"Rs", fit.value.rs, fit.error.rs, model.rs},
        {"Rsh", fit.value.rsh, fit.error.rsh, model.rsh},
        {"Jph", fit.value.jph, fit.error.jph, suns * model.jph},
    };
    for (const auto &[name, value, error, truth] : checks) {
        QVERIFY2(std::fabs(value - truth) <= 3 * error,
                 qPrintable(off(name, value, truth) + QStringLiteral(", error %1").arg(error)));
    }
}

void TestDiodeFit::saysNoFit_data()
{
    QTest::addColumn<std::vector<double>>("voltage");
    QTest::addColumn<std::vector<double>>("density");
    QTest::addColumn<QString>("reason");
    QTest::newRow("too few points") << std::vector<double>{0, 0.5, 1} << std::vector<double>{-0.02, -0.019, 0.01}
                                    << "too few points (3)";
    // Twenty points are enough, so the reason has to be the missing current and not the count.
    QTest::newRow("all zeros") << std::vector<double>(20, 0.5) << std::vector<double>(20, 0.0) << "no current";
}

void TestDiodeFit::saysNoFit()
{
    QFETCH(std::vector<double>, voltage);
    QFETCH(std::vector<double>, density);
    QFETCH(QString, reason);
    const DiodeFitRecord fit = DiodeFit::fit(voltage, density, false, std::nullopt);
    // If the fit succeeds, the empty string stands in for the reason, so the comparison fails with
    // both texts shown instead of reading an empty optional.
    QCOMPARE(fit.noFit.value_or(QString()), reason);
}

void TestDiodeFit::takesTheCellsTemperature_data()
{
    QTest::addColumn<QVector<double>>("readings");
    QTest::addColumn<double>("celsius"); // NaN: none, 25 C is assumed
    QTest::newRow("the mean of the board's readings") << QVector<double>{26.0, 27.0, 28.0} << 27.0;
    QTest::newRow("no readings (no board)") << QVector<double>{} << std::nan("");
    QTest::newRow("a board without a sensor") << QVector<double>{-273.15, -273.15} << std::nan("");
    // The one impossible reading makes the whole set unusable: it is not dropped to leave 25 as
    // the mean, so the temperature counts as not measured.
    QTest::newRow("one reading no cell has") << QVector<double>{25.0, 400.0} << std::nan("");
}

// The fit's thermal voltage is the cell's as the board read it, or 25 C's, and the record says which.
void TestDiodeFit::takesTheCellsTemperature()
{
    QFETCH(QVector<double>, readings);
    QFETCH(double, celsius);
    // Empty when the readings give no usable temperature; it goes into the fit as it is, which
    // then falls back on 25 C.
    const std::optional<double> measured = DiodeFit::measuredCelsius(readings);
    QCOMPARE(measured.has_value(), !std::isnan(celsius));
    const Sweep s = sweep(1, 1.0);
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, false, measured);
    // The curve is simulated at 25 C in every row, so only what the record says of the temperature
    // is checked here, not the fitted parameters.
    QCOMPARE(fit.measuredTemperature, measured.has_value());
    QCOMPARE(fit.celsius, measured.value_or(25.0));
}

QTEST_GUILESS_MAIN(TestDiodeFit)
#include "tst_diodefit.moc"
