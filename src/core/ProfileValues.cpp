/*
 * Converts settings values to profile text and back, guided by the kind, range and when-absent
 * value that the settings table holds for each key. Reading goes through value(), which turns one
 * text into a typed value or throws; checkProfile() runs it over a whole tab and adds the range,
 * pixel and label checks. Writing goes through storedText(), whose quoting readText() undoes.
 * Failures are thrown as ValueError, and nothing here changes a record, so a caller that checks
 * first can still refuse the profile untouched.
 */
#include "core/ProfileValues.h"

#include "core/FilePathCheck.h"
#include "core/NumberText.h"
#include "core/SettingsTable.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace ProfileValues {

namespace {

[[noreturn]] void fail(const QString &what) { throw ValueError(what.toStdString()); }

bool quoted(const QString &text)
{
    return text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
}

// A text already wrapped in double quotes needs another pair, or reading would strip its own.
// Quotes or backslashes elsewhere in a text do not by themselves call for quoting, since
// readText() leaves an unwrapped text alone.
bool needsQuotes(const QString &text)
{
    return text != text.trimmed() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
           quoted(text);
}

// A stored text as the tab had it: a quoted one unescaped, any other as it stands.
QString readText(const QString &stored)
{
    if (!quoted(stored))
        return stored;
    QString text;
    for (int i = 1; i < stored.size() - 1; ++i) {
        const QChar c = stored.at(i);
        // A backslash right before the closing quote has nothing to escape and is kept; without
        // this test the closing quote would be taken as the escaped character.
        if (c != QLatin1Char('\\') || i + 1 == stored.size() - 1) {
            text += c;
            continue;
        }
        // Moving the index here consumes the escaped character too, so an escaped backslash
        // followed by n gives a backslash and an n, not a line end.
        const QChar next = stored.at(++i);
        if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('\\') || next == QLatin1Char('"'))
            text += next;
        else
            text += c + QString(next); // not an escape of ours: kept as written
    }
    return text;
}

} // namespace

QString profileText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: return numberText(value.toDouble());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList: {
        QStringList pixels;
        for (const QVariant &pixel : value.toList())
            pixels << QString::number(pixel.toInt());
        return QLatin1Char('[') + pixels.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default: return value.toString();
    }
}

QString storedText(const QVariant &value)
{
    // Only texts can be quoted; a pixel list held as a list or a number goes straight to its plain
    // form.
    if (value.userType() != QMetaType::QString || !needsQuotes(value.toString()))
        return profileText(value);
    QString text = value.toString();
    // Backslashes must be doubled first. Done later, this would also double those the other
    // escapes put in, and a line end would read back as a backslash and an n.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QVariant value(const SettingsRecord &parsed, const QString &section, const QString &key)
{
    const SettingsTable::Entry *entry = SettingsTable::find(section, key);
    if (!entry)
        fail(QStringLiteral("No setting %1 %2").arg(section, key));
    // A missing section is refused even where the table has a when-absent value for the key; that
    // value stands in for single keys only.
    if (!parsed.sections().contains(section))
        fail(QStringLiteral("The profile has no section %1").arg(section));
    if (!parsed.contains(section, key)) {
        // The pixel list travels as its stored text, present or not.
        if (entry->kind == SettingsTable::Kind::PixelList)
            return profileText(entry->absent);
        return entry->absent;
    }

    // A parsed profile holds texts; a record made by a tab holds typed values.
    const QString text = profileText(parsed.value(section, key));
    bool ok = false;
    switch (entry->kind) {
    case SettingsTable::Kind::Integer:
    case SettingsTable::Kind::Flag: {
        // A flag is read as a whole number like any other; limiting it to 0 and 1 is not done at
        // this point.
        const int number = text.trimmed().toInt(&ok);
        if (!ok)
            fail(QStringLiteral("%1 %2: '%3' is not a whole number").arg(section, key, text));
        return number;
    }
    case SettingsTable::Kind::Real: {
        const double number = text.trimmed().toDouble(&ok);
        // "nan" and "inf" read as numbers but are no decimal numbers.
        if (!ok || !std::isfinite(number))
            fail(QStringLiteral("%1 %2: '%3' is not a number").arg(section, key, text));
        return number;
    }
    case SettingsTable::Kind::Text:
    case SettingsTable::Kind::PixelList: return readText(text);
    }
    return text;
}

QList<int> pixelNumbers(const QString &text)
{
    // The count is not used; the call is made for its throw. It guarantees the brackets that the
    // next line cuts off, and refuses a gap such as "[1,,2]" that skipping empty parts would
    // otherwise hide.
    pixelCount(text); // a list, or ValueError
    const QString inner = text.trimmed().mid(1, text.trimmed().size() - 2);
    QList<int> pixels;
    for (const QString &piece : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool whole = false;
        const int pixel = piece.trimmed().toInt(&whole);
        // Literals that pass the list check can still fail here: "[True]" and "[1.0]" are lists
        // but hold no whole number, and "[9]" is out of range. Duplicates are kept, in the order
        // written.
        if (!whole || pixel < 1 || pixel > 8)
            fail(QStringLiteral("'%1' is not a pixel (1 to 8)").arg(piece.trimmed()));
        pixels << pixel;
    }
    if (pixels.isEmpty())
        fail(QStringLiteral("no pixel to measure"));
    return pixels;
}

QStringList checkProfile(const SettingsRecord &parsed, const SettingsRecord &tab)
{
    // This pass looks for what the profile has and the tab lacks. The opposite case, a section or
    // key the profile lacks, is met in the second pass, which walks the tab's own keys.
    for (const QString &section : parsed.sections()) {
        if (!tab.sections().contains(section))
            fail(QStringLiteral("The profile has a section %1, which this tab does not know").arg(section));
        for (const QString &key : parsed.keys(section)) {
            if (!tab.contains(section, key))
                fail(QStringLiteral("%1 %2: no such setting").arg(section, key));
        }
    }
    QStringList taken;
    std::optional<QString> missing; // refused once every value present was read: a wrong value is named first
    for (const QString &section : tab.sections()) {
        for (const QString &key : tab.keys(section)) {
            // For an absent key this is the table's when-absent value, so that value goes through
            // the checks below as well.
            const QVariant read = value(parsed, section, key);
            const auto refuse = [&](const QString &why) { fail(QStringLiteral("%1 %2: %3").arg(section, key, why)); };
            const SettingsTable::Entry &entry = *SettingsTable::find(section, key); // value() refused unknown keys
            if (!parsed.contains(section, key)) {
                // Only the first missing key is remembered. A key marked as later is not refused;
                // it is reported in the returned list if the table has a valid value for it.
                if (!entry.later && !missing)
                    missing = QStringLiteral("%1 %2: missing from the profile").arg(section, key);
                if (entry.later && entry.absent.isValid())
                    taken << QStringLiteral("%1 %2 is not in the profile (one of an earlier version): %3 taken")
                                 .arg(section, key, profileText(entry.absent));
            }
            // Both ends of the range are allowed values: with 0 to 10, 10 passes and 10.5 is
            // refused.
            if (const auto &range = entry.range) {
                const double number = read.toDouble();
                if (number < range->low || number > range->high)
                    refuse(QStringLiteral("%1 is outside %2 to %3%4")
                               .arg(profileText(read), numberText(range->low), numberText(range->high),
                                    *range->unit ? QLatin1Char(' ') + QLatin1String(range->unit) : QString()));
            } else if (entry.kind == SettingsTable::Kind::PixelList) {
                // The inner error speaks only of the pixel list, so it is caught and thrown again
                // with the section and key in front.
                try {
                    pixelNumbers(read.toString());
                } catch (const ValueError &error) {
                    refuse(QString::fromUtf8(error.what()));
                }
            } else if (section == QLatin1String("SAVE") && key == QLatin1String("device")) {
                if (const auto problem = FilePathCheck::labelProblem(read.toString()))
                    refuse(*problem);
            }
        }
    }
    if (missing)
        fail(*missing);
    return taken;
}

int pixelCount(const QString &text)
{
    // One list entry: a number, a quoted text without its own quote mark inside, True, False or
    // None, with blanks around it. The anchors make the whole piece match, so "1 2" is refused.
    static const QRegularExpression literal(
        QStringLiteral(R"(\A\s*([+-]?\d+(\.\d*)?([eE][+-]?\d+)?|'[^']*'|"[^"]*"|True|False|None)\s*\z)"));
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
        fail(QStringLiteral("The pixel list '%1' is not a list").arg(text));
    const QString inner = trimmed.mid(1, trimmed.size() - 2);
    // An empty list is a valid list of no entries here; pixelNumbers() is the one that refuses it.
    if (inner.trimmed().isEmpty())
        return 0;
    QStringList pieces = inner.split(QLatin1Char(','));
    // "[1, 2,]" splits into three pieces and counts as 2. Just one blank piece is dropped, so
    // "[1,,]" still fails on the blank left behind.
    if (pieces.size() > 1 && pieces.last().trimmed().isEmpty())
        pieces.removeLast(); // a trailing comma
    for (const QString &piece : pieces) {
        if (!literal.match(piece).hasMatch())
            fail(QStringLiteral("The pixel list '%1' is not a list").arg(text));
    }
    return pieces.size();
}

} // namespace ProfileValues
