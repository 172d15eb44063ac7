/*
 * Assigns labels to groups by a regular expression and reduces a group's values to the numbers of
 * a box plot. box drops the values that are not finite and sorts the rest before calling quantile,
 * which needs sorted input with at least one value. scaled converts a finished box, so a change of
 * unit needs no new statistics.
 */
#include "core/GroupStatistics.h"

#include <algorithm>
#include <cmath>

namespace GroupStatistics {

// The greedy first part reaches to the last run of blanks, and the \S before it keeps those blanks
// out of the group. A label without a blank does not match, so groupOf returns it whole.
QString beforeLastBlank() { return QStringLiteral("^(.*\\S)\\s+\\S+$"); }

QString groupOf(const QString &label, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(label);
    if (!match.hasMatch())
        return label;
    return pattern.captureCount() > 0 ? match.captured(1) : match.captured(0);
}

double quantile(const QVector<double> &sorted, double p)
{
    // A fractional position among the indices: for 1, 2, 3, 4 and p = 0.25 it is 0.75, which gives
    // 1 + 0.75 * (2 - 1) = 1.75.
    const double at = p * (sorted.size() - 1);
    const int below = int(std::floor(at));
    // At p = 1 below is already the last index, and the clamp keeps above inside the vector.
    const int above = std::min(below + 1, int(sorted.size()) - 1);
    return sorted[below] + (at - below) * (sorted[above] - sorted[below]);
}

std::optional<Box> box(const QVector<double> &values)
{
    QVector<double> sorted;
    std::copy_if(values.begin(), values.end(), std::back_inserter(sorted), [](double v) { return std::isfinite(v); });
    if (sorted.isEmpty())
        return std::nullopt;
    std::sort(sorted.begin(), sorted.end());
    Box b;
    b.count = sorted.size();
    b.lowerQuartile = quantile(sorted, 0.25);
    b.median = quantile(sorted, 0.5);
    b.upperQuartile = quantile(sorted, 0.75);
    const double reach = 1.5 * (b.upperQuartile - b.lowerQuartile);
    b.lowerWhisker = b.upperWhisker = b.median;
    bool lowerSet = false;
    // In ascending order the first value within reach is the lower whisker and the last one the
    // upper. For 1, 2, 3, 4, 100 the quartiles are 2 and 4 and the reach is 3, so the whiskers are
    // 1 and 4, and 100 is an outlier.
    for (double v : sorted) {
        if (v < b.lowerQuartile - reach || v > b.upperQuartile + reach) {
            b.outliers << v;
            continue;
        }
        if (!lowerSet) {
            b.lowerWhisker = v;
            lowerSet = true;
        }
        b.upperWhisker = v;
    }
    return b;
}

Box scaled(Box box, double factor)
{
    for (double *value : {&box.lowerQuartile, &box.median, &box.upperQuartile, &box.lowerWhisker, &box.upperWhisker})
        *value *= factor;
    for (double &value : box.outliers)
        value *= factor;
    return box;
}

} // namespace GroupStatistics
