#include "util/FileFunctions.h"

#include "util/FilePathCheck.h"
#include "util/ProfileValues.h"
#include "util/OperatorDialogs.h"
#include "zentrel/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>
#include <unistd.h>

namespace FileFunctions {

namespace {

enum class Unified { OwnKind, Integer, Real };

#if defined(Q_OS_WIN)
const QByteArray kTextLineEnd("\r\n");
#else
const QByteArray kTextLineEnd("\n");
#endif

Unified unifiedKind(const Columns &columns)
{
    bool anyReal = false;
    for (const Column &column : columns) {
        for (const Cell &cell : column) {
            if (std::holds_alternative<std::monostate>(cell) || std::holds_alternative<QString>(cell))
                return Unified::OwnKind;
            anyReal = anyReal || std::holds_alternative<double>(cell);
        }
    }
    return anyReal ? Unified::Real : Unified::Integer;
}

QString cellText(const Cell &cell, Unified kind)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *integer = std::get_if<long long>(&cell))
        return kind == Unified::Real ? zentrel::numberText(double(*integer)) : QString::number(*integer);
    if (const auto *real = std::get_if<double>(&cell))
        return zentrel::numberText(*real);
    if (const auto *flag = std::get_if<bool>(&cell)) {
        switch (kind) {
        case Unified::OwnKind: return *flag ? QStringLiteral("True") : QStringLiteral("False");
        case Unified::Integer: return *flag ? QStringLiteral("1") : QStringLiteral("0");
        case Unified::Real: return *flag ? QStringLiteral("1.0") : QStringLiteral("0.0");
        }
    }
    return QString();
}

QString field(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Text in the platform's encoding; a character it cannot hold fails the write.
QByteArray encoded(const QString &text, const QString &what)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    if (!codec->canEncode(text))
        throw FileError(QStringLiteral("%1 holds characters the system's text encoding cannot store").arg(what).toStdString());
    return codec->fromUnicode(text);
}

QString profilePath(const QString &software, const QString &file_name)
{
    return QDir(profileFolder(software)).filePath(file_name + QStringLiteral(".ini"));
}

} // namespace

QByteArray csvText(Columns data_list)
{
    int rows = 0;
    for (const Column &column : data_list)
        rows = std::max(rows, int(column.size()));
    for (Column &column : data_list)
        column.resize(rows); // padded with absent cells
    const Unified kind = unifiedKind(data_list);

    QString text;
    for (int row = 0; row < rows; ++row) {
        QStringList fields;
        for (const Column &column : data_list)
            fields << field(cellText(column[row], kind));
        // A lone empty field would read back as an empty line.
        text += (fields.size() == 1 && fields.first().isEmpty()) ? QStringLiteral("\"\"") : fields.join(QLatin1Char(','));
        text += QStringLiteral("\r\n");
    }
    return encoded(text, QStringLiteral("The data"));
}

void saveToCsv(const Columns &data_list, const QString &file_path)
{
    const QByteArray text = csvText(data_list);
    QSaveFile file(file_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(file_path, file.errorString()).toStdString());
}

void appendToCsv(const Columns &data_list, const QString &file_path)
{
    const QByteArray text = csvText(data_list);
    QFile file(file_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size() || !file.flush() ||
        ::fsync(file.handle()) != 0)
        throw FileError(QStringLiteral("Cannot append to %1: %2").arg(file_path, file.errorString()).toStdString());
}

QString profileRoot()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Kavrin"));
}

QString profileFolder(const QString &software) { return QDir(profileRoot()).filePath(software); }

QByteArray configText(const SettingsRecord &config_dict)
{
    QByteArray text;
    for (const QString &section : config_dict.sections()) {
        text += encoded(QLatin1Char('[') + section + QLatin1Char(']'), QStringLiteral("The profile")) + kTextLineEnd;
        for (const QString &key : config_dict.keys(section)) {
            const QString line = key.toLower() + QStringLiteral(" = ") + ProfileValues::profileText(config_dict.value(section, key));
            text += encoded(line, QStringLiteral("The profile")) + kTextLineEnd;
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
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        const auto fail = [&](const QString &why) {
            throw FileError(QStringLiteral("Line %1 is not a profile line (%2): %3").arg(number + 1).arg(why, line).toStdString());
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            if (parsed.sections().contains(section))
                fail(QStringLiteral("section given twice"));
            parsed.addSection(section);
            continue;
        }
        const int delimiter = line.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        if (section.isEmpty())
            fail(QStringLiteral("no section before it"));
        if (delimiter <= 0)
            fail(QStringLiteral("no key and value"));
        const QString key = line.left(delimiter).trimmed().toLower();
        if (parsed.contains(section, key))
            fail(QStringLiteral("key given twice"));
        parsed.set(section, key, line.mid(delimiter + 1).trimmed());
    }
    return parsed;
}

void writeConfigFile(const QString &software, const QString &file_name, const SettingsRecord &config_dict)
{
    const QString folder = profileFolder(software);
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the profile folder %1").arg(folder).toStdString());
    const QByteArray text = configText(config_dict);
    QSaveFile file(profilePath(software, file_name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()).toStdString());
}

SettingsRecord readConfigFile(const QString &software, const QString &file_name)
{
    QFile file(profilePath(software, file_name));
    if (!file.exists())
        throw NotFoundError(QStringLiteral("No such profile: %1").arg(file.fileName()).toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    return parseConfigText(file.readAll());
}

std::optional<QStringList> getConfigList(const QString &software)
{
    const QDir folder(profileFolder(software));
    if (!folder.exists())
        return std::nullopt;
    QStringList names;
    for (const QString &entry : folder.entryList(QDir::Files, QDir::Name)) {
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseSensitive))
            names << entry.left(entry.size() - 4);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

std::pair<std::optional<QString>, QString> getProfileName(OperatorDialogs &dialogs, const QString &software)
{
    QStringList listed;
    for (const QChar c : FilePathCheck::forbiddenCharacters())
        listed << c;
    const QString prompt = QStringLiteral("Settings profile name (cannot contain ") + listed.join(QLatin1Char(' ')) +
                           QStringLiteral("):");
    const std::optional<QString> name = dialogs.askProfileName(prompt);
    if (!name)
        return {std::nullopt, QString()};
    if (name->isEmpty())
        return {std::nullopt, QStringLiteral("No profile name given.")};
    const auto [valid, message] = FilePathCheck::validSaveCheck(profileFolder(software), *name);
    if (!valid)
        return {std::nullopt, message};
    if (QFileInfo::exists(profilePath(software, *name)) &&
        !dialogs.confirmOverwrite(QStringLiteral("Settings profile with this name already exist, do you want to "
                                                 "overwrite the existing profile?")))
        return {std::nullopt, QString()};
    return {name, QString()};
}

bool deleteConfigFile(OperatorDialogs &dialogs, const QString &software, const QString &file_name)
{
    if (!dialogs.confirmDelete(QStringLiteral("Are you sure you want to delete the settings profile: ") + file_name))
        return false;
    QFile file(profilePath(software, file_name));
    if (!file.exists())
        throw NotFoundError(QStringLiteral("No such profile: %1").arg(file.fileName()).toStdString());
    if (!file.remove())
        throw PermissionError(QStringLiteral("Cannot remove %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    return true;
}

} // namespace FileFunctions
