#pragma once

#include <QRegularExpression>
#include <QString>
#include <QVector>

#include <optional>

// Devices compared in groups: which group a device's label puts it in, and the spread of a figure
// over a group as a box plot draws it.
namespace GroupStatistics {

// The group of "Batch A 7" is "Batch A": the label's text before its last blank.
QString beforeLastBlank();

// The group a label belongs to under the pattern (a regular expression): its first captured text,
// else all it matches; a label it does not match is a group of its own.
QString groupOf(const QString &label, const QRegularExpression &pattern);

// The value below which the share p (0..1) of the sorted values lies, interpolated between the two
// nearest (the quartiles spreadsheets give).
double quantile(const QVector<double> &sorted, double p);

// A figure's spread over a group: quartiles, whiskers out to the furthest values within 1.5 box
// heights of the box, and the values beyond them.
struct Box
{
    int count = 0;
    double lowerQuartile = 0;
    double median = 0;
    double upperQuartile = 0;
    double lowerWhisker = 0;
    double upperWhisker = 0;
    QVector<double> outliers;
};

// The box of the values that are numbers; nothing when none is.
std::optional<Box> box(const QVector<double> &values);
// The box in another unit: every value times factor (above 0, so the order stays).
Box scaled(Box box, double factor);

} // namespace GroupStatistics
