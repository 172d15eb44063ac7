/*
 * Writes and checks the journal's lines and converts their fields to and from text. A line is
 * built with appendNumber, appendText or settingLine and passed to appendLine, which numbers and
 * seals it; checkedLine, number, text and readSetting undo these steps. Escaping keeps tabs and
 * line ends out of texts, and splitting a line at its tabs relies on that. The only state carried
 * between lines is the caller's line count.
 */
#include "storage/JournalFormat.h"

#include <charconv>
#include <zlib.h>

namespace JournalFormat {

const QByteArray kMagic = QByteArrayLiteral("Photrel run journal");
const QByteArray kProgram = QByteArrayLiteral("program");
const QByteArray kTab = QByteArrayLiteral("tab");
const QByteArray kStarted = QByteArrayLiteral("started");
const QByteArray kRun = QByteArrayLiteral("run");
const QByteArray kBoard = QByteArrayLiteral("board");
const QByteArray kSetting = QByteArrayLiteral("setting");
const QByteArray kReadings = QByteArrayLiteral("readings");
const QByteArray kLight = QByteArrayLiteral("light");
const QByteArray kSeries = QByteArrayLiteral("series");
const QByteArray kReading = QByteArrayLiteral("r");
const QByteArray kFigures = QByteArrayLiteral("figures");

namespace {

uLong crcOf(uLong crc, const QByteArray &bytes)
{
    return ::crc32(crc, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
}

QByteArray checksum(const QByteArray &line, qint64 number)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (number > 0)
        crc = crcOf(crc, QByteArray::number(number) + '\t');
    // Padded to eight digits, as checkedLine takes no other length: ab12 becomes 0000ab12.
    return QByteArray::number(quint32(crcOf(crc, line)), 16).rightJustified(8, '0');
}

} // namespace

void appendLine(QByteArray &text, const QByteArray &line, qint64 &lines)
{
    text += line;
    text += '\t';
    // Counted up before use: with lines at 0 the first line is number 1.
    text += checksum(line, ++lines);
    text += '\n';
}

std::optional<QByteArray> checkedLine(const QByteArray &line, qint64 number)
{
    // The last tab, since the content has tabs of its own between fields.
    const int tab = line.lastIndexOf('\t');
    if (tab < 0 || line.size() - tab - 1 != 8)
        return std::nullopt;
    QByteArray content = line.left(tab);
    if (line.mid(tab + 1) != checksum(content, number))
        return std::nullopt;
    return content;
}

void appendNumber(QByteArray &line, double value)
{
    // The shortest form of a double takes at most 24 characters, so the result fits and no error
    // is tested.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, static_cast<int>(result.ptr - digits));
}

void appendText(QByteArray &line, const QString &text)
{
    // Going byte by byte can't split a character wrongly: UTF-8 gives these four characters one
    // byte each and never uses those bytes inside a longer one.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
}

QByteArray settingLine(const QString &section, const QString &key, const QVariant &value)
{
    QByteArray line = kSetting + '\t';
    appendText(line, section);
    line += '\t';
    appendText(line, key);
    // Flags are written as integers, so true reads back as 1.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Bool: line += "\ti\t" + QByteArray::number(value.toInt()); break;
    case QMetaType::Double:
        line += "\td\t";
        appendNumber(line, value.toDouble());
        break;
    case QMetaType::QVariantList: {
        line += "\tl\t";
        QByteArrayList pixels;
        for (const QVariant &pixel : value.toList())
            pixels << QByteArray::number(pixel.toInt());
        line += pixels.join(',');
        break;
    }
    default: line += "\tt\t"; appendText(line, value.toString());
    }
    return line;
}

std::optional<double> number(const QByteArray &field)
{
    double value = 0;
    const char *end = field.constData() + field.size();
    const auto result = std::from_chars(field.constData(), end, value);
    // The whole field must be used up: 0.5x stops at the x and is refused, as is a number out of a
    // double's range.
    if (result.ec != std::errc() || result.ptr != end || field.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QString> text(const QByteArray &field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            bytes += field[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the end has none and breaks
        // the field.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        default: return std::nullopt;
        }
    }
    return QString::fromUtf8(bytes);
}

bool readSetting(const QList<QByteArray> &fields, SettingsRecord &settings)
{
    // The word setting, section, key, type letter and value; the first isn't compared here.
    if (fields.size() != 5)
        return false;
    const auto section = text(fields[1]);
    const auto key = text(fields[2]);
    const QByteArray &kind = fields[3];
    const QByteArray &value = fields[4];
    if (!section || !key)
        return false;
    bool ok = true;
    if (kind == "i") {
        settings.set(*section, *key, value.toInt(&ok));
    } else if (kind == "d") {
        const auto real = number(value);
        if (!real)
            return false;
        settings.set(*section, *key, *real);
    } else if (kind == "l") {
        QVariantList pixels;
        // An empty list is written as an empty field, which split would turn into one empty part
        // that isn't a number.
        for (const QByteArray &pixel : value.isEmpty() ? QByteArrayList() : value.split(',')) {
            pixels << pixel.toInt(&ok);
            if (!ok)
                return false;
        }
        settings.set(*section, *key, pixels);
    } else if (kind == "t") {
        const auto content = text(value);
        if (!content)
            return false;
        settings.set(*section, *key, *content);
    } else {
        return false;
    }
    return ok;
}

} // namespace JournalFormat
