/*
 * Turns one sweep's voltage and current lists into solar-cell figures, and a tracked hold's series
 * into a mean output with its spread and drift. calculateMetrics puts the sweep in ascending order
 * of voltage, then has calculateJscRsh and calculateVocRs fit a polynomial to a few points around
 * zero voltage and zero current. Their results and the point of greatest generated power give the
 * fill factor and efficiency. figuresFound and looksInverted judge a finished record by its signs
 * and ranges. Nothing is kept between calls.
 */
#include "engines/Metrics.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace Metrics {

namespace {

struct Window
{
    std::size_t first;
    std::size_t last; // inclusive
};

// The index of the smallest magnitude; ties go to the later point.
std::size_t nearestZero(const std::vector<double> &values)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (std::fabs(values[i]) <= std::fabs(values[best]))
            best = i;
    }
    return best;
}

// Points around k: `below` before it and `above` after it, shifted inward at the ends.
Window windowAround(std::size_t k, std::size_t n, std::size_t below, std::size_t above)
{
    // A window at an end is cut short, not refilled from the other side: with n = 20 and 4 points
    // either way, k = 2 gives 0 to 6, seven points instead of nine.
    if (k < below)
        return {0, std::min(k + above, n - 1)};
    if (k + above + 1 >= n)
        return {k - below, n - 1};
    return {k - below, k + above};
}

// Repeated voltages say nothing about a slope, so callers ask for one distinct voltage more than
// the degree they fit: two for the line, three for the quadratic.
std::size_t distinctCount(const std::vector<double> &values, Window w)
{
    return std::set<double>(values.begin() + static_cast<long>(w.first), values.begin() + static_cast<long>(w.last) + 1)
        .size();
}

// Least-squares polynomial coefficients, highest power first, through the Vandermonde system.
Eigen::VectorXd polyfit(const std::vector<double> &x, const std::vector<double> &y, Window w, int degree)
{
    const auto rows = static_cast<Eigen::Index>(w.last - w.first + 1);
    Eigen::MatrixXd vandermonde(rows, degree + 1);
    Eigen::VectorXd values(rows);
    for (Eigen::Index r = 0; r < rows; ++r) {
        const double xr = x[w.first + static_cast<std::size_t>(r)];
        for (int c = 0; c <= degree; ++c)
            vandermonde(r, c) = std::pow(xr, degree - c);
        values(r) = y[w.first + static_cast<std::size_t>(r)];
    }
    // QR works on the matrix itself; the normal equations would square its condition number and
    // lose digits when the voltages lie close together.
    return vandermonde.colPivHouseholderQr().solve(values);
}

// The real roots of a x^2 + b x + c.
std::vector<double> realRoots(double a, double b, double c)
{
    if (a == 0.0)
        return b == 0.0 ? std::vector<double>{} : std::vector<double>{-c / b};
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return {};
    if (discriminant == 0)
        return {-b / (2 * a)};
    // The stable pair: no cancellation between -b and the square root.
    const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
    // For x^2 - 3x + 2 the discriminant is 1 and q = -0.5 * (-3 - 1) = 2, giving 2 / 1 = 2 and 2 /
    // 2 = 1. A discriminant above 0 keeps q from being 0.
    return {q / a, c / q};
}

} // namespace

std::pair<double, double> calculateJscRsh(const std::vector<double> &voltage,
                                          const std::vector<double> &current_density)
{
    const std::size_t n = voltage.size();
    double jsc = 0.0;
    double shunt = 0.0;
    // The fit is made only when the current starts at or below 0 and ends at or above it;
    // otherwise the shunt stays 0. Both lists must hold a point, which calculateMetrics sees to.
    if (!(current_density.front() > 0 || current_density.back() < 0)) {
        const Window w = windowAround(nearestZero(voltage), n, 4, 4);
        if (distinctCount(voltage, w) >= 2) {
            const Eigen::VectorXd line = polyfit(voltage, current_density, w, 1);
            jsc = line(1);
            // The slope is in A/cm2 per V, so its inverse is a resistance times area: 0.0001 gives
            // 10000 ohm cm2.
            shunt = std::fabs(1.0 / line(0));
        }
    }
    // This also runs when the fit was skipped, so jsc can be a measured value beside a shunt of 0.
    const auto zero = std::find(voltage.begin(), voltage.end(), 0.0);
    if (zero != voltage.end())
        jsc = current_density[static_cast<std::size_t>(zero - voltage.begin())];
    return {jsc, shunt};
}

std::pair<double, double> calculateVocRs(const std::vector<double> &voltage, const std::vector<double> &current_density)
{
    const std::size_t n = voltage.size();
    // A last density below 0 means the sweep ended short of a crossing, so there is no Voc to fit;
    // (0, 0) stands for none found.
    if (current_density.back() < 0)
        return {0.0, 0.0};
    const Window w = windowAround(nearestZero(current_density), n, 4, 3);

    std::optional<std::size_t> negative;
    std::optional<std::size_t> positive;
    for (std::size_t i = w.first; i <= w.last; ++i) {
        const double j = current_density[i];
        // Keeps the negative density closest to 0, as the next test does for the positive one.
        // Together they bracket the crossing, and without both there is none.
        if (j < 0 && (!negative || j > current_density[*negative]))
            negative = i;
        if (j > 0 && (!positive || j < current_density[*positive]))
            positive = i;
    }
    if (!negative || !positive || distinctCount(voltage, w) < 3)
        return {0.0, 0.0};

    const Eigen::VectorXd quadratic = polyfit(voltage, current_density, w, 2);
    const double a = quadratic(0);
    const double b = quadratic(1);
    const double c = quadratic(2);
    const double vn = voltage[*negative];
    const double vp = voltage[*positive];
    const double jn = current_density[*negative];
    const double jp = current_density[*positive];
    // Straight line between the bracketing points: -0.002 at 0.60 V and 0.006 at 0.62 V cross at
    // 0.60 + 0.002 * 0.02 / 0.008 = 0.605 V. jp - jn cannot be 0, as the signs differ.
    const double lineCrossing = vn - jn * (vp - vn) / (jp - jn);

    std::optional<double> voc;
    for (double root : realRoots(a, b, c)) {
        // A parabola may cross zero twice or outside the bracket; only a root strictly between vn
        // and vp counts, the one nearer the straight line's crossing first.
        if (vn < root && root < vp && (!voc || std::fabs(root - lineCrossing) < std::fabs(*voc - lineCrossing)))
            voc = root;
    }
    const double chosen = voc.value_or(lineCrossing);
    // The derivative of the quadratic at Voc is 2 * a * Voc + b; its inverse is the series
    // resistance.
    return {chosen, std::fabs(1.0 / (2 * a * chosen + b))};
}

MetricRecord calculateMetrics(std::vector<double> voltage, std::vector<double> current_density, double illumination)
{
    MetricRecord m;
    if (voltage.empty())
        return m;
    if (voltage.front() > voltage.back()) {
        std::reverse(voltage.begin(), voltage.end());
        std::reverse(current_density.begin(), current_density.end());
    }
    std::tie(m.jsc, m.shunt) = calculateJscRsh(voltage, current_density);
    std::tie(m.voc, m.series) = calculateVocRs(voltage, current_density);

    std::size_t best = 0;
    for (std::size_t i = 1; i < voltage.size(); ++i) {
        // Generated power is negative here, so the smallest product is the maximum power point; a
        // tie keeps the lower voltage.
        if (voltage[i] * current_density[i] < voltage[best] * current_density[best])
            best = i;
    }
    m.p_max_v = voltage[best];
    m.p_max_j = current_density[best];
    m.p_max = std::fabs(m.p_max_v * m.p_max_j);

    if (!(illumination > 0)) {
        // A dark curve generates nothing: it has no open-circuit voltage, fill factor or
        // efficiency, and its slope at zero current is its shunt's (R Shunt), not a series resistance.
        m.voc = m.ff = m.series = m.pce = std::nan("");
        return m;
    }
    m.ff = (m.jsc == 0 || m.voc == 0) ? 0.0 : std::fabs(100 * m.p_max / (m.jsc * m.voc));
    // ff is already in percent, so the result is too: Jsc -0.02, Voc 1.0 and p_max 0.015 give 75
    // %, and under 0.1 W/cm2 75 * 0.02 / 0.1 = 15 %.
    m.pce = std::fabs(m.ff * m.jsc * m.voc / illumination);
    return m;
}

bool figuresFound(const MetricRecord &m, double illumination, double lowest, double highest)
{
    if (!(illumination > 0))
        return true;
    // Comparisons with NaN are false: an undefined figure fails each.
    return m.jsc < 0 && m.voc > 0 && m.voc >= lowest && m.voc <= highest && m.ff > 0 && m.ff < 100 && m.pce > 0 &&
           std::isfinite(m.pce);
}

bool looksInverted(const MetricRecord &m, double illumination)
{
    return illumination > 0 && m.jsc > 0 && m.p_max_v <= 0;
}

std::optional<StabilisedOutput> stabilisedOutput(const StabilisedRecord &record, double illumination, double driftLimit)
{
    const std::size_t count = record.time.size();
    if (count == 0)
        return std::nullopt;
    const double end = record.time.back();
    StabilisedOutput output;
    // A hold of 600 s averages its last 30 s, one of 200 s its last 20 s, which stabilised() then
    // refuses as too short.
    output.window = std::min(StabilisedOutput::kMinimumWindow, end / 10);
    std::size_t first = count;
    while (first > 0 && record.time[first - 1] >= end - output.window)
        --first;
    const auto used = double(count - first);
    double meanTime = 0;
    for (std::size_t i = first; i < count; ++i) {
        output.power -= record.voltage[i] * record.current_density[i] / used;
        output.voltage += record.voltage[i] / used;
        meanTime += record.time[i] / used;
    }
    double sumSquares = 0, timeSquares = 0, timePower = 0;
    for (std::size_t i = first; i < count; ++i) {
        const double deviation = -record.voltage[i] * record.current_density[i] - output.power;
        sumSquares += deviation * deviation;
        timeSquares += (record.time[i] - meanTime) * (record.time[i] - meanTime);
        timePower += (record.time[i] - meanTime) * deviation;
    }
    // Written as a negated comparison so that a mean power that is not a number is turned away as
    // well.
    if (illumination > 0 && !(output.power >= StabilisedOutput::kNoPower))
        return std::nullopt;
    output.driftLimit = driftLimit;
    output.spread = used > 1 ? std::sqrt(sumSquares / (used - 1)) : std::nan("");
    // Slope per second, times 60 for a minute and 100 for percent: 1e-6 W/cm2 per s on a mean of
    // 0.02 is 0.3 %/min. With NaN, stabilised() is false.
    output.drift =
        timeSquares > 0 && output.power > 0 ? 100 * 60 * (timePower / timeSquares) / output.power : std::nan("");
    output.pce = illumination > 0 ? 100 * output.power / illumination : std::nan("");
    if (record.start_sweep && record.start_sweep->p_max > 0)
        output.tracking_efficiency = 100 * output.power / record.start_sweep->p_max;
    return output;
}

std::optional<double> hysteresisIndex(double pceForward, double pceReverse)
{
    if (pceReverse == 0 || !std::isfinite(pceReverse) || !std::isfinite(pceForward))
        return std::nullopt;
    // 18 % forward and 20 % reverse give (20 - 18) / 20 = 0.1.
    return (pceReverse - pceForward) / pceReverse;
}

} // namespace Metrics
