#include "CellModel.h"

#include "engines/DiodeFit.h"

#include <QtTest>

#include <cmath>
#include <random>

Q_DECLARE_METATYPE(std::vector<double>)

// The diode fit against the simulated pixels, whose curves the simulator solves from known
// single-diode parameters on its own: the fit gives those parameters back.
namespace {

struct Sweep
{
    std::vector<double> voltage;
    std::vector<double> density;
};

// -0.2 to 1.2 V in 201 points, with Gaussian noise of a standard deviation (A/cm2), relative to
// each reading when relative.
Sweep sweep(int pixel, double suns, double noise = 0, bool relative = false)
{
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Sweep s;
    for (int i = 0; i <= 200; ++i) {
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

} // namespace

class TestDiodeFit : public QObject
{
    Q_OBJECT

private slots:
    void givesTheModelBack_data();
    void givesTheModelBack();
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
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, suns == 0, std::nullopt);
    QVERIFY2(!fit.noFit, qPrintable(fit.noFit.value_or(QString())));
    const sim::PixelParameters &model = sim::defaultPixel(pixel);
    QVERIFY2(std::fabs(fit.value.n / model.n - 1) < 0.01, qPrintable(off("n", fit.value.n, model.n)));
    QVERIFY2(std::fabs(fit.value.rs / model.rs - 1) < 0.01, qPrintable(off("Rs", fit.value.rs, model.rs)));
    QVERIFY2(std::fabs(fit.value.rsh / model.rsh - 1) < 0.01, qPrintable(off("Rsh", fit.value.rsh, model.rsh)));
    QVERIFY2(std::fabs(fit.value.j0 / model.j0 - 1) < 0.05, qPrintable(off("J0", fit.value.j0, model.j0)));
    if (suns > 0)
        QVERIFY2(std::fabs(fit.value.jph / model.jph - 1) < 0.01, qPrintable(off("Jph", fit.value.jph, model.jph)));
    else
        QCOMPARE(fit.value.jph, 0.0);
    QVERIFY(fit.rms < 1e-6);
    QVERIFY(!fit.measuredTemperature);
    QCOMPARE(fit.celsius, 25.0);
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

void TestDiodeFit::noiseLiesWithinItsErrors()
{
    QFETCH(int, pixel);
    QFETCH(double, suns);
    QFETCH(double, noise);
    QFETCH(bool, relative);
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
    QTest::newRow("all zeros") << std::vector<double>(20, 0.5) << std::vector<double>(20, 0.0) << "no current";
}

void TestDiodeFit::saysNoFit()
{
    QFETCH(std::vector<double>, voltage);
    QFETCH(std::vector<double>, density);
    QFETCH(QString, reason);
    const DiodeFitRecord fit = DiodeFit::fit(voltage, density, false, std::nullopt);
    QCOMPARE(fit.noFit.value_or(QString()), reason);
}

void TestDiodeFit::takesTheCellsTemperature_data()
{
    QTest::addColumn<QVector<double>>("readings");
    QTest::addColumn<double>("celsius"); // NaN: none, 25 C is assumed
    QTest::newRow("the mean of the board's readings") << QVector<double>{26.0, 27.0, 28.0} << 27.0;
    QTest::newRow("no readings (no board)") << QVector<double>{} << std::nan("");
    QTest::newRow("a board without a sensor") << QVector<double>{-273.15, -273.15} << std::nan("");
    QTest::newRow("one reading no cell has") << QVector<double>{25.0, 400.0} << std::nan("");
}

// The fit's thermal voltage is the cell's as the board read it, or 25 C's, and the record says which.
void TestDiodeFit::takesTheCellsTemperature()
{
    QFETCH(QVector<double>, readings);
    QFETCH(double, celsius);
    const std::optional<double> measured = DiodeFit::measuredCelsius(readings);
    QCOMPARE(measured.has_value(), !std::isnan(celsius));
    const Sweep s = sweep(1, 1.0);
    const DiodeFitRecord fit = DiodeFit::fit(s.voltage, s.density, false, measured);
    QCOMPARE(fit.measuredTemperature, measured.has_value());
    QCOMPARE(fit.celsius, measured.value_or(25.0));
}

QTEST_GUILESS_MAIN(TestDiodeFit)
#include "tst_diodefit.moc"
