/*
 * Turns settings records into INI text and back, and keeps each one as an .ini file in a folder
 * under the data root. Writing, reading and removing take their path from profilePath, which
 * builds on profileFolder, so they agree on where a profile lives. A write goes from the record
 * through configText to WholeFile; a read goes through a size check to parseConfigText, which
 * refuses lines it cannot place. Nothing is remembered between calls: the folder on disk is the
 * record of which profiles exist.
 */
#include "storage/ProfileStore.h"

#include "core/AppPaths.h"
#include "core/ProfileValues.h"
#include "storage/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <algorithm>

namespace ProfileStore {

namespace {

const QByteArray kTextLineEnd("\n");

} // namespace

QString profilePath(const QString &software, const QString &file_name)
{
    return QDir(profileFolder(software)).filePath(file_name + QStringLiteral(".ini"));
}

QString profileFolder(const QString &software) { return QDir(AppPaths::dataRoot()).filePath(software); }

// Keys are lower-cased here as they are in parseConfigText, so a record comes back under the same
// keys it was written with. A section "Scan" whose key "Step" is stored as 5 becomes "[Scan]",
// "step = 5" and a blank line.
QByteArray configText(const SettingsRecord &config_dict)
{
    QByteArray text;
    for (const QString &section : config_dict.sections()) {
        text += WholeFile::encoded(QLatin1Char('[') + section + QLatin1Char(']'), QStringLiteral("The profile")) +
                kTextLineEnd;
        for (const QString &key : config_dict.keys(section)) {
            const QString line =
                key.toLower() + QStringLiteral(" = ") + ProfileValues::storedText(config_dict.value(section, key));
            text += WholeFile::encoded(line, QStringLiteral("The profile")) + kTextLineEnd;
        }
        text += kTextLineEnd;
    }
    return text;
}

SettingsRecord parseConfigText(const QByteArray &bytes)
{
    const QString text = QTextCodec::codecForLocale()->toUnicode(bytes);
    SettingsRecord parsed;
    QString section;
    QSet<QString> sections;
    QSet<QString> keysOfSection;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int number = 0; number < lines.size(); ++number) {
        // Trimming also takes off the carriage return that a file with Windows line ends leaves
        // after the split.
        const QString line = lines[number].trimmed();
        const auto fail = [&](const QString &why) {
            throw FileError(
                QStringLiteral("Line %1 is not a profile line (%2): %3").arg(number + 1).arg(why, line).toStdString());
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // Headers are tested before the delimiter is used, so "[a=b]" is the section "a=b" and not
        // a key.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            if (sections.contains(section))
                fail(QStringLiteral("section given twice"));
            sections.insert(section);
            keysOfSection.clear();
            parsed.appendSection(section);
            continue;
        }
        const int delimiter = line.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        if (section.isEmpty())
            fail(QStringLiteral("no section before it"));
        // -1 means that the line has no delimiter, 0 that nothing stands before it, as in "= 5".
        if (delimiter <= 0)
            fail(QStringLiteral("no key and value"));
        // The first delimiter splits the line, so a value may hold more of them: "Path = C:/x"
        // gives the key "path" and the value "C:/x".
        const QString key = line.left(delimiter).trimmed().toLower();
        if (keysOfSection.contains(key))
            fail(QStringLiteral("key given twice"));
        keysOfSection.insert(key);
        parsed.appendToLastSection(key, line.mid(delimiter + 1).trimmed());
    }
    return parsed;
}

void writeConfigFile(const QString &software, const QString &file_name, const SettingsRecord &config_dict)
{
    const QString folder = profileFolder(software);
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the profile folder %1").arg(folder).toStdString());
    const QByteArray text = configText(config_dict);
    WholeFile::writeWhole(profilePath(software, file_name), WholeFile::Placement::Replace,
                          [&](const auto &write) { write(text); });
}

SettingsRecord readConfigFile(const QString &software, const QString &file_name)
{
    QFile file(profilePath(software, file_name));
    if (!file.exists())
        throw NotFoundError(QStringLiteral("No such profile: %1").arg(file.fileName()).toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    // The size is tested before any byte is read, and the read below is bounded by the same limit,
    // so a file that grows in between still cannot fill the memory.
    if (file.size() > kProfileSizeLimit)
        throw FileError(QStringLiteral("The profile %1 holds %2 bytes, more than a profile may (%3 bytes)")
                            .arg(file.fileName())
                            .arg(file.size())
                            .arg(kProfileSizeLimit)
                            .toStdString());
    return parseConfigText(file.read(kProfileSizeLimit));
}

std::optional<QStringList> getConfigList(const QString &software)
{
    const QDir folder(profileFolder(software));
    // A missing folder gives no list at all, which a caller can tell from the empty list of a
    // folder without profiles.
    if (!folder.exists())
        return std::nullopt;
    QStringList names;
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseSensitive))
            names << entry.left(entry.size() - 4);
    }
    // The sort is stable, so names that differ only in case keep the order in which the folder
    // listing gave them.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void removeConfigFile(const QString &software, const QString &file_name)
{
    QFile file(profilePath(software, file_name));
    if (!file.exists())
        throw NotFoundError(QStringLiteral("No such profile: %1").arg(file.fileName()).toStdString());
    if (!file.remove())
        throw PermissionError(
            QStringLiteral("Cannot remove %1: %2").arg(file.fileName(), file.errorString()).toStdString());
}

} // namespace ProfileStore
