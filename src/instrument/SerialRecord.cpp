/*
 * Unpacks the serial-number record: fromAnswer() checks and parses the hexadecimal text, then
 * fromBits() cuts the number into its fields by shift and mask.
 */
#include "instrument/SerialRecord.h"

#include "instrument/Connection.h"
#include "instrument/Errors.h"

#include <QRegularExpression>

namespace zentrel {

SerialRecord SerialRecord::fromBits(std::uint64_t bits)
{
    // 0x8045CC0005 gives board 5, week 12, year 23, model 1 and product 2; bits above the 48th are
    // ignored.
    SerialRecord record;
    record.board_number = static_cast<unsigned>(bits & 0xFFFF);
    record.week = static_cast<unsigned>((bits >> 16) & 0x3F);
    record.year = static_cast<unsigned>((bits >> 22) & 0xFF);
    record.model = static_cast<unsigned>((bits >> 30) & 0xFF);
    record.product = static_cast<unsigned>((bits >> 38) & 0x3FF);
    return record;
}

SerialRecord SerialRecord::fromAnswer(const QString &answer)
{
    static const QRegularExpression hexadecimal(QStringLiteral(R"(\A\s*([0-9A-Fa-f]+)\s*\z)"));
    const QRegularExpressionMatch match = hexadecimal.match(answer);
    // Stays false both when the pattern fails and when the number exceeds 64 bits.
    bool ok = false;
    const std::uint64_t bits = match.hasMatch() ? match.captured(1).toULongLong(&ok, 16) : 0;
    if (!ok)
        throw ValueError(QStringLiteral("Not a serial-number record: '%1'").arg(visibleText(answer)).toStdString());
    return fromBits(bits);
}

} // namespace zentrel
