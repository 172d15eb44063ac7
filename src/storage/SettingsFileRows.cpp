/*
 * Turns a settings file's text into a lookup from row name to value, cutting each line at its
 * first comma and undoing the CSV quoting around a value.
 */
#include "storage/SettingsFileRows.h"

#include <QStringList>

namespace SettingsFileRows {

QHash<QString, QString> values(const QString &settingsText)
{
    QHash<QString, QString> found;
    for (const QString &line : settingsText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString row = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        const int comma = row.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        QString value = row.mid(comma + 1);
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        // A name that occurs twice keeps the value of its later row.
        found.insert(row.left(comma), value);
    }
    return found;
}

} // namespace SettingsFileRows
