#include "engines/DiodeFit.h"

#include "engines/Metrics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/special_functions/lambert_w.hpp>
#include <cmath>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

namespace DiodeFit {

namespace {

constexpr double kVoltsPerKelvin = 8.617333262e-5; // k/q
constexpr double kRoomCelsius = 25.0;
constexpr double kZeroCelsius = 273.15;
// Readings outside these are no cell under test (degrees C).
constexpr double kColdestCell = -60;
constexpr double kHottestCell = 150;
// Fewer points than this leave five unknowns and their errors undetermined.
constexpr std::size_t kLeastPoints = 10;

// Where a physical fit stays; a value at one of them is not determined by the curve.
struct Bounds
{
    double low;
    double high;
};
constexpr Bounds kN{0.5, 10};
constexpr Bounds kJ0{1e-30, 1e-2};
constexpr Bounds kRs{1e-4, 1e4};
constexpr Bounds kRsh{1e-1, 1e10};

// The curve as the solver sees it: points in ascending voltage, each residual's scale, and the
// unknowns: logarithms of J0, n, Rs and Rsh, so every step stays physical, and Jph over jScale.
struct Curve
{
    std::vector<double> v;
    std::vector<double> j;
    std::vector<double> scale;
    double vt = 0;
    double jScale = 1;
    bool dark = false;

    DiodeParameters parameters(const Eigen::VectorXd &x) const
    {
        DiodeParameters p;
        p.j0 = std::exp(x[0]);
        p.n = std::exp(x[1]);
        p.rs = std::exp(x[2]);
        p.rsh = std::exp(x[3]);
        p.jph = dark ? 0.0 : x[4] * jScale;
        return p;
    }
};

// The residuals for Eigen's Levenberg-Marquardt, its Jacobian by numerical differences.
struct Residuals
{
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const Curve *curve = nullptr;

    int inputs() const { return curve->dark ? 4 : 5; }
    int values() const { return int(curve->v.size()); }
    int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f) const
    {
        const DiodeParameters p = curve->parameters(x);
        for (std::size_t i = 0; i < curve->v.size(); ++i) {
            const double r = (current(p, curve->vt, curve->v[i]) - curve->j[i]) / curve->scale[i];
            f[Eigen::Index(i)] = std::isfinite(r) ? r : 1e10; // a step off the model's range: far off
        }
        return 0;
    }
};

bool within(double value, Bounds bounds) { return value > bounds.low * 1.01 && value < bounds.high / 1.01; }

DiodeFitRecord noFit(DiodeFitRecord result, const QString &reason)
{
    result.noFit = reason;
    return result;
}

} // namespace

std::optional<double> measuredCelsius(const QVector<double> &readings)
{
    if (readings.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (double celsius : readings) {
        if (!(celsius > kColdestCell && celsius < kHottestCell))
            return std::nullopt;
        sum += celsius;
    }
    return sum / readings.size();
}

double thermalVoltage(double kelvin) { return kVoltsPerKelvin * kelvin; }

double current(const DiodeParameters &p, double vt, double voltage)
{
    // With x = V - J Rs across the junction: V/Rs + J0 + Jph - x (1/Rs + 1/Rsh) = J0 exp(x / (n Vt)),
    // so x = B/G - a W(J0 / (G a) exp(B / (G a))), a = n Vt, and J = (V - x) / Rs.
    const double a = p.n * vt;
    const double g = 1.0 / p.rs + 1.0 / p.rsh;
    const double b = voltage / p.rs + p.j0 + p.jph;
    const double logArgument = std::log(p.j0 / (g * a)) + b / (g * a);
    double w = 0;
    if (logArgument < 700)
        w = boost::math::lambert_w0(std::exp(logArgument));
    else if (logArgument < 11000) // beyond a double, within a long double
        w = double(boost::math::lambert_w0(std::exp(static_cast<long double>(logArgument))));
    else
        return std::nan("");
    return (voltage - (b / g - a * w)) / p.rs;
}

DiodeFitRecord fit(const std::vector<double> &voltage, const std::vector<double> &density, bool dark,
                   std::optional<double> celsius)
{
    DiodeFitRecord result;
    result.dark = dark;
    result.measuredTemperature = celsius.has_value();
    result.celsius = celsius.value_or(kRoomCelsius);

    Curve curve;
    curve.dark = dark;
    curve.vt = thermalVoltage(result.celsius + kZeroCelsius);
    for (std::size_t i = 0; i < std::min(voltage.size(), density.size()); ++i) {
        if (std::isfinite(voltage[i]) && std::isfinite(density[i])) {
            curve.v.push_back(voltage[i]);
            curve.j.push_back(density[i]);
        }
    }
    if (curve.v.size() < kLeastPoints)
        return noFit(result, QStringLiteral("too few points (%1)").arg(curve.v.size()));
    if (curve.v.front() > curve.v.back()) {
        std::reverse(curve.v.begin(), curve.v.end());
        std::reverse(curve.j.begin(), curve.j.end());
    }
    double largest = 0;
    for (double j : curve.j)
        largest = std::max(largest, std::fabs(j));
    if (largest == 0)
        return noFit(result, QStringLiteral("no current"));

    // Starting values from the curve: its slopes near short and open circuit, Jsc and Voc.
    const double n0 = 1.5;
    const auto [jsc, shunt] = Metrics::calculateJscRsh(curve.v, curve.j);
    const double rsh0 = std::clamp(std::fabs(shunt), 10.0, 1e8);
    double rs0 = 1.0, j00 = 0, jph0 = 0;
    if (dark) {
        const std::size_t top = std::size_t(std::max_element(curve.v.begin(), curve.v.end()) - curve.v.begin());
        const double jTop = curve.j[top];
        if (!(jTop > 0))
            return noFit(result, QStringLiteral("no forward current"));
        rs0 = std::min(rs0, 0.2 * curve.v[top] / jTop);
        j00 = jTop / std::exp((curve.v[top] - jTop * rs0) / (n0 * curve.vt));
        curve.jScale = largest;
    } else {
        jph0 = -jsc;
        if (!(jph0 > 0))
            return noFit(result, QStringLiteral("no photocurrent"));
        const auto [voc, series] = Metrics::calculateVocRs(curve.v, curve.j);
        if (!(voc > 0))
            return noFit(result, QStringLiteral("no open-circuit voltage in the curve"));
        rs0 = std::max(series - n0 * curve.vt / jph0, 0.1 * series);
        j00 = (jph0 - voc / rsh0) / std::expm1(voc / (n0 * curve.vt));
        curve.jScale = jph0;
    }
    if (!(j00 > 0) || !(rs0 > 0))
        return noFit(result, QStringLiteral("no starting point"));
    // Light: every point counts alike; dark: currents span decades, so each counts relative to its own.
    for (double j : curve.j)
        curve.scale.push_back(dark ? std::fabs(j) + 1e-3 * largest : curve.jScale);

    const int unknowns = dark ? 4 : 5;
    Eigen::VectorXd x(unknowns);
    x << std::log(j00), std::log(n0), std::log(rs0), std::log(rsh0), Eigen::VectorXd::Constant(unknowns - 4, 1.0);
    Residuals residuals;
    residuals.curve = &curve;
    Eigen::NumericalDiff<Residuals> differences(residuals);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<Residuals>> solver(differences);
    solver.parameters.maxfev = 4000;
    solver.parameters.xtol = 1e-12;
    solver.parameters.ftol = 1e-14;
    const auto status = solver.minimize(x);
    using namespace Eigen::LevenbergMarquardtSpace;
    if (status != RelativeReductionTooSmall && status != RelativeErrorTooSmall &&
        status != RelativeErrorAndReductionTooSmall && status != CosinusTooSmall)
        return noFit(result, QStringLiteral("the fit did not converge"));
    const DiodeParameters p = curve.parameters(x);
    const QList<QPair<QString, bool>> bounded = {{QStringLiteral("n"), within(p.n, kN)},
                                                 {QStringLiteral("J0"), within(p.j0, kJ0)},
                                                 {QStringLiteral("Rs"), within(p.rs, kRs)},
                                                 {QStringLiteral("Rsh"), within(p.rsh, kRsh)},
                                                 {QStringLiteral("Jph"), dark || p.jph > 0}};
    for (const auto &[name, inside] : bounded) {
        if (!inside)
            return noFit(result, name + QStringLiteral(" reached its bound"));
    }

    // Standard errors: the covariance s^2 (J^T J)^-1 of the unknowns, carried to the parameters.
    Eigen::VectorXd f(curve.v.size());
    residuals(x, f);
    Eigen::MatrixXd jacobian(curve.v.size(), unknowns);
    differences.df(x, jacobian);
    const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
    const Eigen::FullPivLU<Eigen::MatrixXd> lu(normal);
    if (!lu.isInvertible())
        return noFit(result, QStringLiteral("the curve does not determine every parameter"));
    const double variance = f.squaredNorm() / double(Eigen::Index(curve.v.size()) - unknowns);
    const Eigen::VectorXd spread = (variance * lu.inverse()).diagonal().cwiseMax(0.0).cwiseSqrt();
    result.value = p;
    result.error.j0 = p.j0 * spread[0];
    result.error.n = p.n * spread[1];
    result.error.rs = p.rs * spread[2];
    result.error.rsh = p.rsh * spread[3];
    result.error.jph = dark ? 0.0 : curve.jScale * spread[4];
    double squares = 0;
    for (std::size_t i = 0; i < curve.v.size(); ++i)
        squares += std::pow(current(p, curve.vt, curve.v[i]) - curve.j[i], 2);
    result.rms = std::sqrt(squares / double(curve.v.size())) / curve.jScale;
    return result;
}

} // namespace DiodeFit
