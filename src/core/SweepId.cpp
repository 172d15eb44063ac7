/*
 * Turns a sweep into its text and back, and expands a pixel list into sweeps, keeping the list's
 * order.
 */
#include "core/SweepId.h"

namespace {

const QString kReverseSuffix = QStringLiteral(" Reverse");

} // namespace

QString SweepId::text() const { return QString::number(pixel) + (reverse ? kReverseSuffix : QString()); }

std::optional<SweepId> SweepId::parse(const QString &text)
{
    const bool reverse = text.endsWith(kReverseSuffix);
    const QString number = reverse ? text.left(text.size() - kReverseSuffix.size()) : text;
    bool isNumber = false;
    const int pixel = number.toInt(&isNumber);
    // Writing the number back refuses spellings that toInt accepts but text() never makes: "03"
    // converts to 3, which reads "3".
    if (!isNumber || pixel <= 0 || QString::number(pixel) != number)
        return std::nullopt;
    return SweepId{pixel, reverse};
}

QVector<SweepId> SweepId::ofPixels(const QList<int> &pixels, bool withReverse)
{
    QVector<SweepId> sweeps;
    for (int pixel : pixels) {
        sweeps << SweepId{pixel, false};
        if (withReverse)
            sweeps << SweepId{pixel, true};
    }
    return sweeps;
}
