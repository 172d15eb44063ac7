/*
 * Turns the stored text of a profile setting into a typed value, and counts the entries of a
 * stored pixel list. value() looks the setting up in SettingsTable, whose kind decides how the
 * text is parsed. Unknown settings, missing sections and text that does not parse leave through
 * fail() as a ValueError, so a caller gets either a value or an exception.
 */
#include "util/ProfileValues.h"

#include "util/SettingsTable.h"

#include <QRegularExpression>

namespace ProfileValues {

namespace {

[[noreturn]] void fail(const QString &what) { throw ValueError(what.toStdString()); }

} // namespace

QVariant value(const SettingsRecord &parsed, const QString &section, const QString &key)
{
    const SettingsTable::Entry *entry = SettingsTable::find(section, key);
    if (!entry)
        fail(QStringLiteral("No setting %1 %2").arg(section, key));
    // A missing section is an error, while a single missing key is answered with a default below.
    if (!parsed.sections().contains(section))
        fail(QStringLiteral("The profile has no section %1").arg(section));
    if (!parsed.contains(section, key)) {
        // The pixel list travels as its stored text, present or not.
        if (entry->kind == SettingsTable::Kind::PixelList)
            return QStringLiteral("[1]");
        return entry->absent;
    }

    const QString text = parsed.toText(section, key);
    bool ok = false;
    switch (entry->kind) {
    case SettingsTable::Kind::Integer:
    case SettingsTable::Kind::Flag: {
        // Surrounding blanks are dropped and the rest must be a base-10 integer: " 4 " gives 4,
        // while "2.0" and "True" are refused, for flags too.
        const int number = text.trimmed().toInt(&ok);
        if (!ok)
            fail(QStringLiteral("%1 %2: '%3' is not a whole number").arg(section, key, text));
        return number;
    }
    case SettingsTable::Kind::Real: {
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("%1 %2: '%3' is not a number").arg(section, key, text));
        return number;
    }
    case SettingsTable::Kind::Text:
    case SettingsTable::Kind::PixelList: return text;
    }
    return text;
}

int pixelCount(const QString &text)
{
    static const QRegularExpression literal(
        QStringLiteral(R"(\A\s*([+-]?\d+(\.\d*)?([eE][+-]?\d+)?|'[^']*'|"[^"]*"|True|False|None)\s*\z)"));
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
        fail(QStringLiteral("The pixel list '%1' is not a list").arg(text));
    const QString inner = trimmed.mid(1, trimmed.size() - 2);
    if (inner.trimmed().isEmpty())
        return 0;
    QStringList pieces = inner.split(QLatin1Char(','));
    // "[1,2,]" splits into "1", "2" and an empty piece, and counts as 2. "[,]" still has one empty
    // piece after the removal, which the pattern below refuses.
    if (pieces.size() > 1 && pieces.last().trimmed().isEmpty())
        pieces.removeLast(); // a trailing comma
    for (const QString &piece : pieces) {
        if (!literal.match(piece).hasMatch())
            fail(QStringLiteral("The pixel list '%1' is not a list").arg(text));
    }
    return pieces.size();
}

} // namespace ProfileValues
