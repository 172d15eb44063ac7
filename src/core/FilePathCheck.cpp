/*
 * Checks where files may be saved and picks names that are still free. validSaveCheck goes from
 * the folder to the name to write permission and reports the first failure. Numbering rests on
 * runPath, where 1 means the plain path and higher numbers go through numbered; freeRunNumber
 * finds one number for a whole set of files, freeRunPath one for a single file. Nothing here
 * creates or reserves a file.
 */
#include "core/FilePathCheck.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace FilePathCheck {

const QString &forbiddenCharacters()
{
    static const QString characters = QStringLiteral("\\/:*?\"<>|");
    return characters;
}

bool pathCreatable(const QString &pathname)
{
    QString directory = QFileInfo(pathname).path();
    if (directory.isEmpty())
        directory = QDir::currentPath();
    // On failure access leaves its reason in errno, which validSaveCheck reads for its message.
    return ::access(QFile::encodeName(directory).constData(), W_OK) == 0;
}

std::optional<QString> labelProblem(const QString &label)
{
    constexpr int kNameBytes = 255;
    if (std::any_of(label.begin(), label.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("the device label holds a control character (a tab or a line end, say)");
    // The limit counts encoded bytes, not characters. It is 255 - 40 = 215, so where names are
    // encoded as UTF-8, 107 Greek letters of two bytes each (214) pass and 108 (216) do not.
    const int bytes = QFile::encodeName(label).size();
    if (bytes > kNameBytes - kLongestSuffixBytes)
        return QStringLiteral("the device label is %1 bytes long; a file name holds %2 with what a run adds to it")
            .arg(bytes)
            .arg(kNameBytes - kLongestSuffixBytes);
    return std::nullopt;
}

Validity validSaveCheck(const QString &file_path, const QString &file_name)
{
    // cleanPath also reduces "./" and "a/.." to ".", so these count as no directory entered. Empty
    // text is replaced first because cleanPath would leave it empty.
    if (QDir::cleanPath(file_path.isEmpty() ? QStringLiteral(".") : file_path) == QLatin1String("."))
        return {false, QStringLiteral("No save directory entered")};
    if (!QFileInfo::exists(file_path))
        return {false, QStringLiteral("Save directory does not exist: ") + file_path};
    if (!QFileInfo(file_path).isDir())
        return {false, QStringLiteral("Save directory is not a folder: ") + file_path};
    if (file_name.isEmpty())
        return {false, QStringLiteral("No file name entered")};
    for (const QChar c : forbiddenCharacters()) {
        if (file_name.contains(c)) {
            // The message lists the whole forbidden set, not just the character found.
            QStringList listed;
            for (const QChar each : forbiddenCharacters())
                listed << each;
            return {false, QStringLiteral("File name not valid, cannot contain ") + listed.join(QLatin1Char(' '))};
        }
    }
    if (!pathCreatable(QDir(file_path).filePath(file_name + QStringLiteral(".csv")))) {
        // Copied before the message is built, since the calls that build it may change errno.
        const int error = errno;
        return {false, QStringLiteral("Save directory or file name not valid: %1 (%2)")
                           .arg(file_path, QString::fromLocal8Bit(std::strerror(error)))};
    }
    return {true, QString()};
}

Validity validFullPathCheck(const QString &full_path)
{
    const QFileInfo info(full_path);
    return validSaveCheck(info.path(), info.fileName());
}

QString checkExisting(const QString &file_path) { return freeRunPath(file_path, 1); }

int freeRunNumber(const QString &directory, const QStringList &names)
{
    const QDir folder(directory);
    // One taken name rules the number out for the whole set: if a.csv is free but b.csv exists, 1
    // fails and the search goes on with "a (2).csv" and "b (2).csv".
    const auto allFree = [&](int number) {
        return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return QFileInfo::exists(runPath(folder.filePath(name), number));
        });
    };
    if (allFree(1))
        return 1;
    int number = 2;
    while (!allFree(number))
        ++number;
    return number;
}

QString runPath(const QString &file_path, int number) { return number < 2 ? file_path : numbered(file_path, number); }

QString freeRunPath(const QString &file_path, int number)
{
    QString path = runPath(file_path, number);
    // The search starts above the run's own number, with anything below 1 treated as 1: a run
    // numbered 3 whose path is taken tries (4), then (5), and never falls back to a lower number.
    for (int next = std::max(number, 1) + 1; QFileInfo::exists(path); ++next)
        path = numbered(file_path, next);
    return path;
}

QString numbered(const QString &file_path, int number)
{
    const QFileInfo info(file_path);
    const QString name = info.fileName();
    // The last suffix, as a path library takes it: none for a name that only starts with a point.
    const int point = name.lastIndexOf(QLatin1Char('.'));
    // A point at the very end makes no suffix either: "run." becomes "run. (2)", while "a.b.csv"
    // becomes "a.b (2).csv".
    const bool hasSuffix = point > 0 && point < name.size() - 1;
    const QString stem = hasSuffix ? name.left(point) : name;
    const QString suffix = hasSuffix ? name.mid(point) : QString();
    // The three texts go into one arg call, which replaces the markers in a single pass; chained
    // calls would also replace a "%2" that stands in the file's own name.
    return info.dir().filePath(QStringLiteral("%1 (%2)%3").arg(stem, QString::number(number), suffix));
}

} // namespace FilePathCheck
