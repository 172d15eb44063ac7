#include "engines/DiodeFit.h"

#include "engines/Metrics.h"
#include "engines/SensorReadout.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <boost/math/special_functions/lambert_w.hpp>
#include <ceres/ceres.h>
#include <cmath>

namespace DiodeFit {

namespace {

constexpr double kVoltsPerKelvin = 8.617333262e-5; // k/q
constexpr double kRoomCelsius = 25.0;
constexpr double kZeroCelsius = 273.15;
// Fewer points than this leave five unknowns and their errors undetermined.
constexpr std::size_t kLeastPoints = 10;
// The smallest scatter a fit's errors assume, relative to each point's scale: an exact curve fixes
// a parameter only as far as a measurement could tell it apart.
constexpr double kResolution = 1e-4;
// A point further than this many robust standard deviations from the curve is outlying; more than
// this share of them and the curve is no diode's.
constexpr double kOutlierSpread = 8;
constexpr double kMostOutliers = 0.05;
// A resistance whose error is more than half its value is not fixed by the curve: it is said as a
// bound two errors beyond it.
constexpr double kFixed = 0.5;

// The unknowns: ln J0, n, Rs, the shunt's conductance 1/Rsh (0: no shunt), and under light Jph over
// the curve's scale. A conductance, not a resistance: a good cell's shunt may be as good as none.
enum Unknown { LnJ0, N, Rs, Gsh, Jph };
struct Bounds
{
    double low;
    double high;
};
constexpr std::array<Bounds, 5> kBounds{{{std::log(1e-30), std::log(1e-2)}, {0.5, 10}, {0, 1e4}, {0, 10}, {0, 10}}};

// ln W0(e^logArgument) for any logArgument: W itself beyond a double's exp by Newton's method on
// w + ln w = logArgument.
double lambertOfExp(double logArgument)
{
    if (logArgument < 700)
        return boost::math::lambert_w0(std::exp(logArgument));
    double w = logArgument - std::log(logArgument);
    for (int i = 0; i < 8; ++i)
        w -= (w + std::log(w) - logArgument) / (1 + 1 / w);
    return w;
}

// The model's current density at a voltage and its derivatives by the unknowns (ln J0, n, Rs,
// conductance, Jph). With u = V - J Rs across the junction and D = J0 exp(u / (n Vt)):
// u (1 + Rs G) + Rs D = V + Rs (J0 + Jph), solved by the Lambert W function, and J = D - J0 + u G - Jph.
// Written so that Rs may be 0 and no term cancels another as Rs grows small.
struct Point
{
    double j;
    std::array<double, 5> slope;
};

Point modelAt(double j0, double n, double rs, double g, double jph, double vt, double voltage)
{
    const double a = n * vt;
    const double k = 1 + rs * g;
    const double c = voltage + rs * (j0 + jph);
    const double w = rs > 0 ? lambertOfExp(std::log(rs * j0 / (a * k)) + c / (a * k)) : 0.0;
    const double u = c / k - a * w;
    const double d = j0 * std::exp(c / (a * k) - w);
    Point p;
    p.j = d - j0 + u * g - jph;
    // Implicitly: F(J) = D(u) - J0 + u G - Jph - J = 0, so dJ/dx = dF/dx / (1 + Rs (D / a + G)).
    const double s = d / a + g;
    const double over = 1 / (1 + rs * s);
    p.slope = {(d - j0) * over, -d * u / (a * n) * over, -p.j * s * over, u * over, -over};
    return p;
}

// The curve as the solver sees it: points in ascending voltage, whether each takes part, each
// residual's scale.
struct Curve
{
    std::vector<double> v;
    std::vector<double> j;
    std::vector<bool> inlier;
    std::vector<double> scale;
    double vt = 0;
    double jScale = 1;
    bool dark = false;

    int unknowns() const { return dark ? 4 : 5; }
    Point at(const double *x, std::size_t i) const
    {
        return modelAt(std::exp(x[LnJ0]), x[N], x[Rs], x[Gsh], dark ? 0.0 : x[Jph] * jScale, vt, v[i]);
    }
    // The scaled residual's derivative by an unknown, at a point of the model.
    double slope(const Point &p, std::size_t i, int u) const
    {
        return p.slope[std::size_t(u)] / scale[i] * (u == Jph ? jScale : 1.0);
    }
    DiodeParameters parameters(const std::vector<double> &x) const
    {
        return DiodeParameters{x[N], std::exp(x[LnJ0]), x[Rs], 1 / x[Gsh], dark ? 0.0 : x[Jph] * jScale};
    }
};

// One point's residual, (model - measured) / scale, with its derivatives.
class PointCost : public ceres::CostFunction
{
public:
    PointCost(const Curve &curve, std::size_t i) : m_curve(curve), m_i(i)
    {
        set_num_residuals(1);
        mutable_parameter_block_sizes()->push_back(curve.unknowns());
    }
    bool Evaluate(double const *const *parameters, double *residuals, double **jacobians) const override
    {
        const Point p = m_curve.at(parameters[0], m_i);
        const double scale = m_curve.scale[m_i];
        residuals[0] = (p.j - m_curve.j[m_i]) / scale;
        if (!std::isfinite(residuals[0]))
            return false; // off the model's range: the solver steps back
        if (jacobians && jacobians[0]) {
            for (int u = 0; u < m_curve.unknowns(); ++u)
                jacobians[0][u] = m_curve.slope(p, m_i, u);
        }
        return true;
    }

private:
    const Curve &m_curve;
    std::size_t m_i;
};

struct Solution
{
    std::vector<double> x;
    double cost = 0;
    bool converged = false;
};

// Least squares from x over the inliers; robust: each point's weight falls as it lies far off, so
// that an outlying point cannot pull the curve to it.
Solution solve(const Curve &curve, std::vector<double> x, bool robust)
{
    ceres::Problem::Options problemOptions;
    problemOptions.loss_function_ownership = ceres::TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    for (std::size_t i = 0; i < curve.v.size(); ++i) {
        if (curve.inlier[i])
            problem.AddResidualBlock(new PointCost(curve, i), robust ? new ceres::CauchyLoss(1e-2) : nullptr, x.data());
    }
    for (int u = 0; u < curve.unknowns(); ++u) {
        problem.SetParameterLowerBound(x.data(), u, kBounds[std::size_t(u)].low);
        problem.SetParameterUpperBound(x.data(), u, kBounds[std::size_t(u)].high);
    }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = 400;
    options.function_tolerance = 1e-14;
    options.gradient_tolerance = 1e-14;
    options.parameter_tolerance = 1e-12;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return Solution{x, summary.final_cost, summary.termination_type == ceres::CONVERGENCE};
}

// Each point's scale from the model at x: a dark curve's currents span decades, so each counts
// relative to its own size, taken from the model rather than the noisy reading.
void scaleByModel(Curve &curve, const std::vector<double> &x, double floor)
{
    for (std::size_t i = 0; i < curve.v.size(); ++i)
        curve.scale[i] = std::fabs(curve.at(x.data(), i).j) + floor;
}

DiodeFitRecord noFit(DiodeFitRecord result, const QString &reason)
{
    result.noFit = reason;
    return result;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

std::optional<double> measuredCelsius(const QVector<double> &readings)
{
    if (readings.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (double celsius : readings) {
        if (!SensorReadout::isCellTemperature(celsius))
            return std::nullopt;
        sum += celsius;
    }
    return sum / readings.size();
}

double thermalVoltage(double kelvin) { return kVoltsPerKelvin * kelvin; }

double current(const DiodeParameters &p, double vt, double voltage)
{
    return modelAt(p.j0, p.n, p.rs, 1 / p.rsh, p.jph, vt, voltage).j;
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
    const std::size_t points = curve.v.size();
    if (points < kLeastPoints)
        return noFit(result, QStringLiteral("too few points (%1)").arg(points));
    if (curve.v.front() > curve.v.back()) {
        std::reverse(curve.v.begin(), curve.v.end());
        std::reverse(curve.j.begin(), curve.j.end());
    }
    std::vector<double> sizes;
    for (double j : curve.j)
        sizes.push_back(std::fabs(j));
    if (*std::max_element(sizes.begin(), sizes.end()) == 0)
        return noFit(result, QStringLiteral("no current"));
    curve.inlier.assign(points, true);

    // Starting values from the curve: its slopes near short and open circuit, Jsc and Voc, and one
    // start for each of several ideality factors, the best kept.
    const auto [jsc, shunt] = Metrics::calculateJscRsh(curve.v, curve.j);
    const double g0 = std::isfinite(shunt) && std::fabs(shunt) > 1 ? 1 / std::fabs(shunt) : 0.0;
    std::vector<std::vector<double>> starts;
    if (dark) {
        const std::size_t top = std::size_t(std::max_element(curve.v.begin(), curve.v.end()) - curve.v.begin());
        const double jTop = curve.j[top];
        if (!(jTop > 0))
            return noFit(result, QStringLiteral("no forward current"));
        // The scale of the largest current that is not one point's alone.
        std::vector<double> forward(sizes.end() - std::ptrdiff_t(std::min<std::size_t>(points, 5)), sizes.end());
        curve.jScale = median(forward);
        for (double n0 : {1.0, 1.5, 2.0, 3.0}) {
            const double rs0 = 0.1 * curve.v[top] / jTop;
            const double j00 = jTop / std::exp((curve.v[top] - jTop * rs0) / (n0 * curve.vt));
            starts.push_back({std::log(j00), n0, rs0, std::min(g0, 0.5 * jTop / curve.v[top])});
        }
    } else {
        const double jph0 = -jsc;
        if (!(jph0 > 0))
            return noFit(result, QStringLiteral("no photocurrent"));
        const auto [voc, series] = Metrics::calculateVocRs(curve.v, curve.j);
        if (!(voc > 0))
            return noFit(result, QStringLiteral("no open-circuit voltage in the curve"));
        curve.jScale = jph0;
        for (double n0 : {1.0, 1.5, 2.0, 3.0}) {
            const double rs0 = std::max(series - n0 * curve.vt / jph0, 0.1 * std::fabs(series));
            const double j00 = std::max(jph0 - voc * g0, 0.1 * jph0) / std::expm1(voc / (n0 * curve.vt));
            starts.push_back({std::log(j00), n0, rs0, g0, 1.0});
        }
    }
    const double floor = dark ? kResolution * curve.jScale : 0.0;
    curve.scale.assign(points, curve.jScale);
    if (dark) {
        for (std::size_t i = 0; i < points; ++i)
            curve.scale[i] = sizes[i] + floor;
    }
    for (std::vector<double> &x : starts) {
        for (int u = 0; u < curve.unknowns(); ++u)
            x[std::size_t(u)] =
                std::clamp(x[std::size_t(u)], kBounds[std::size_t(u)].low, kBounds[std::size_t(u)].high);
    }

    // A robust fit from each start; the best one tells which points lie off the curve.
    Solution best;
    for (const std::vector<double> &x : starts) {
        const Solution found = solve(curve, x, true);
        if (found.converged && (!best.converged || found.cost < best.cost))
            best = found;
    }
    if (!best.converged)
        return noFit(result, QStringLiteral("the fit did not converge"));
    if (dark)
        scaleByModel(curve, best.x, floor);
    std::vector<double> off(points);
    for (std::size_t i = 0; i < points; ++i)
        off[i] = std::fabs(curve.at(best.x.data(), i).j - curve.j[i]) / curve.scale[i];
    const double spread = std::max(1.4826 * median(off), kResolution);
    for (std::size_t i = 0; i < points; ++i) {
        curve.inlier[i] = off[i] <= kOutlierSpread * spread;
        result.outliers += curve.inlier[i] ? 0 : 1;
    }
    if (result.outliers > kMostOutliers * double(points))
        return noFit(result,
                     QStringLiteral("%1 of %2 points lie off any diode curve").arg(result.outliers).arg(points));

    // Then plain least squares over the points that lie on it, for errors that mean what they say;
    // a dark curve's scales follow the model until they settle.
    Solution solution = solve(curve, best.x, false);
    for (int round = 0; dark && solution.converged && round < 5; ++round) {
        const std::vector<double> before = solution.x;
        scaleByModel(curve, solution.x, floor);
        solution = solve(curve, solution.x, false);
        double change = 0;
        for (int u = 0; u < curve.unknowns(); ++u)
            change = std::max(change, std::fabs(solution.x[std::size_t(u)] - before[std::size_t(u)]) /
                                          (std::fabs(before[std::size_t(u)]) + 1e-12));
        if (change < 1e-6)
            break;
    }
    if (!solution.converged)
        return noFit(result, QStringLiteral("the fit did not converge"));
    const std::vector<double> &x = solution.x;

    // Standard errors: the covariance s^2 (J^T J)^-1 of the unknowns, with s no smaller than a
    // measurement could resolve.
    const int unknowns = curve.unknowns();
    Eigen::MatrixXd jacobian = Eigen::MatrixXd::Zero(Eigen::Index(points), unknowns);
    double squares = 0;
    double scaledSquares = 0;
    int used = 0;
    for (std::size_t i = 0; i < points; ++i) {
        if (!curve.inlier[i])
            continue;
        const Point p = curve.at(x.data(), i);
        for (int u = 0; u < unknowns; ++u)
            jacobian(Eigen::Index(i), u) = curve.slope(p, i, u);
        const double residual = p.j - curve.j[i];
        squares += residual * residual;
        scaledSquares += std::pow(residual / curve.scale[i], 2);
        ++used;
    }
    const double variance = std::max(scaledSquares / double(used - unknowns), kResolution * kResolution);
    const Eigen::MatrixXd covariance =
        variance * (jacobian.transpose() * jacobian).completeOrthogonalDecomposition().pseudoInverse();
    std::array<double, 5> sigma{};
    for (int u = 0; u < unknowns; ++u)
        sigma[std::size_t(u)] = std::sqrt(std::max(covariance(u, u), 0.0));

    const DiodeParameters p = curve.parameters(x);
    const auto atBound = [&x](Unknown u) {
        const Bounds bounds = kBounds[std::size_t(u)];
        return x[std::size_t(u)] <= bounds.low + 1e-9 * (bounds.high - bounds.low) ||
               x[std::size_t(u)] >= bounds.high - 1e-9 * (bounds.high - bounds.low);
    };
    if (atBound(N) || sigma[N] > kFixed * p.n)
        return noFit(result, QStringLiteral("the curve does not fix n"));
    if (atBound(LnJ0) || sigma[LnJ0] > 1)
        return noFit(result, QStringLiteral("the curve does not fix J0"));
    if (!dark && (atBound(Jph) || sigma[Jph] > kFixed * x[Jph]))
        return noFit(result, QStringLiteral("the curve does not fix Jph"));
    result.value = p;
    result.error = DiodeParameters{sigma[N], p.j0 * sigma[LnJ0], sigma[Rs], sigma[Gsh] * p.rsh * p.rsh,
                                   dark ? 0.0 : sigma[Jph] * curve.jScale};
    if (x[Rs] <= sigma[Rs] / kFixed)
        result.rsAtMost = x[Rs] + 2 * sigma[Rs];
    if (x[Gsh] <= sigma[Gsh] / kFixed) {
        const double least = 1 / (x[Gsh] + 2 * sigma[Gsh]);
        if (!std::isfinite(least)) // the curve says nothing of its shunt at all
            return noFit(result, QStringLiteral("the curve does not bound Rsh"));
        result.rshAtLeast = least;
    }
    result.rms = std::sqrt(squares / double(used)) / curve.jScale;
    return result;
}

} // namespace DiodeFit
