/*
 * Turns tables of cells into CSV or tab-separated text, puts data files and settings profiles on
 * disk, and runs the operator's dialogs for naming and deleting profiles. Tables of either input
 * type become column sources, and one walk over their rows feeds the save functions, the append
 * and the plain CSV text. Whole files, profiles included, go through a synced temporary that then
 * takes the name, whereas the append writes in place and cuts the file back when a write fails.
 */
#include "util/FileFunctions.h"

#include "util/FilePathCheck.h"
#include "util/ProfileValues.h"
#include "util/OperatorDialogs.h"
#include "zentrel/NumberText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace FileFunctions {

namespace {

// How a table writes its numbers: OwnKind leaves each cell to its own type, while Integer and Real
// give an unpadded, text-free table one common kind.
enum class Unified { OwnKind, Integer, Real };

#if defined(Q_OS_WIN)
const QByteArray kTextLineEnd("\r\n");
#else
const QByteArray kTextLineEnd("\n");
#endif

// A column as the writers read it: the cells of head, then the numbers of values.
struct ColumnSource
{
    // Borrowed, not copied: the caller's columns must stay alive and unchanged until the rows are
    // written.
    const Column *head;
    SeriesView<double> values;

    int size() const { return head->size() + int(values.size()); }
    // Rows count through head first, then values: with two head cells, row 1 is the second head
    // cell and row 3 is values[1]. The row must be below size().
    Cell at(int row) const { return row < head->size() ? (*head)[row] : Cell(values[std::size_t(row - head->size())]); }
};

int rowCount(const QVector<ColumnSource> &columns)
{
    int rows = 0;
    for (const ColumnSource &column : columns)
        rows = std::max(rows, column.size());
    return rows;
}

// Decides once per table how flags and integers appear. One short column, text or absent cell
// settles on OwnKind, so a table with a header row keeps True and False; otherwise a single real
// anywhere makes the table Real. Columns {1, 2} and {true, false} give Integer, and the flags come
// out as 1 and 0; with 2.5 in place of the 2 they come out as 1.0 and 0.0.
Unified unifiedKind(const QVector<ColumnSource> &columns)
{
    const int rows = rowCount(columns);
    bool anyReal = false;
    for (const ColumnSource &column : columns) {
        if (column.size() < rows)
            return Unified::OwnKind; // padded with absent cells
        for (const Cell &cell : *column.head) {
            if (std::holds_alternative<std::monostate>(cell) || std::holds_alternative<QString>(cell))
                return Unified::OwnKind;
            anyReal = anyReal || std::holds_alternative<double>(cell);
        }
        anyReal = anyReal || !column.values.empty();
    }
    return anyReal ? Unified::Real : Unified::Integer;
}

// Texts pass unchanged whatever the kind; for integers only Real makes a difference, for flags all
// three do. Absent cells reach the final return and come out empty.
QString cellText(const Cell &cell, Unified kind)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *integer = std::get_if<long long>(&cell))
        return kind == Unified::Real ? zentrel::numberText(double(*integer)) : QString::number(*integer);
    if (const auto *real = std::get_if<double>(&cell))
        return std::isfinite(*real) ? zentrel::numberText(*real) : QString(); // undefined: an empty cell
    if (const auto *flag = std::get_if<bool>(&cell)) {
        switch (kind) {
        case Unified::OwnKind: return *flag ? QStringLiteral("True") : QStringLiteral("False");
        case Unified::Integer: return *flag ? QStringLiteral("1") : QStringLiteral("0");
        case Unified::Real: return *flag ? QStringLiteral("1.0") : QStringLiteral("0.0");
        }
    }
    return QString();
}

// Quotes a text only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// 5" x 2, B becomes "5"" x 2, B".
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
    // Checked first because fromUnicode would put a substitute for the character and let the
    // altered text be saved.
    if (!codec->canEncode(text))
        throw FileError(QStringLiteral("%1 holds characters the system's text encoding cannot store").arg(what).toStdString());
    return codec->fromUnicode(text);
}

QString profilePath(const QString &software, const QString &file_name)
{
    return QDir(profileFolder(software)).filePath(file_name + QStringLiteral(".ini"));
}

QVector<ColumnSource> sources(const Columns &columns)
{
    QVector<ColumnSource> result;
    result.reserve(columns.size());
    for (const Column &column : columns)
        result << ColumnSource{&column, {}};
    return result;
}

// The texts of one row's cells, absent ones empty, each put in its form for the table.
void rowTexts(const QVector<ColumnSource> &columns, int row, Unified kind, QString (*form)(const QString &),
              QStringList &fields)
{
    fields.clear();
    // A column that has already ended still gives a field, so the columns after it keep their
    // place in the row.
    for (const ColumnSource &column : columns)
        fields << (row < column.size() ? form(cellText(column.at(row), kind)) : QString());
}

// A table cell's text on one line: tabs and line ends would start a new cell or row.
QString oneLine(const QString &text) { return text.simplified(); }

// The CSV text of the columns, handed to write in pieces of a few tens of kilobytes.
void writeCsvRows(const QVector<ColumnSource> &columns, const std::function<void(const QByteArray &)> &write)
{
    constexpr int kPiece = 32 * 1024;
    const int rows = rowCount(columns);
    const Unified kind = unifiedKind(columns);
    QString text;
    QStringList fields;
    for (int row = 0; row < rows; ++row) {
        rowTexts(columns, row, kind, field, fields);
        // A lone empty field would read back as an empty line.
        text += (fields.size() == 1 && fields.first().isEmpty()) ? QStringLiteral("\"\"") : fields.join(QLatin1Char(','));
        text += QStringLiteral("\r\n");
        // The limit counts characters and is tested after a whole row, so a piece can run past it
        // by part of a row, and a row is never split between pieces.
        if (text.size() >= kPiece) {
            write(encoded(text, QStringLiteral("The data")));
            text.clear();
        }
    }
    if (!text.isEmpty())
        write(encoded(text, QStringLiteral("The data")));
}

using Producer = std::function<void(const std::function<void(const QByteArray &)> &)>;

enum class Placement { Replace, NewName };

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A temporary file beside the target, made with the umask's permissions; its descriptor.
int makeTemporary(const QString &file_path, QByteArray &tempName)
{
    // Shared by all threads, so two saves of the same path at once get different temporary names.
    static std::atomic<unsigned> counter{0};
    const QFileInfo info(file_path);
    for (;;) {
        tempName = QFile::encodeName(info.dir().filePath(QStringLiteral(".%1.%2-%3.tmp")
                                                             .arg(info.fileName())
                                                             .arg(::getpid())
                                                             .arg(counter.fetch_add(1))));
        // O_EXCL makes the call fail on an existing name instead of opening a file that belongs to
        // another save; the loop then tries the next counter value.
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                throw FileError(QStringLiteral("write"), file_path, systemReason(errno));
            return fd;
        }
    }
}

// Gives the written temporary file the name, or the first free numbered one, without ever
// replacing a file: a hard link fails on a taken name, and a rename that may not replace does too
// where the file system has no links; the name actually taken.
QString claimName(const QByteArray &tempName, const QString &file_path)
{
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? file_path : FilePathCheck::numbered(file_path, number);
        const QByteArray target = QFile::encodeName(candidate);
        if (::link(tempName.constData(), target.constData()) == 0) {
            ::unlink(tempName.constData());
            return candidate;
        }
        // Trying the link, instead of looking for the file first, leaves no gap in which another
        // process could take the name.
        if (errno == EEXIST)
            continue;
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST)
            continue;
        throw FileError(QStringLiteral("write"), candidate, systemReason(errno));
    }
}

// Writes a whole file through a temporary one beside it, synced before it takes its name, so a
// failure leaves no part of it and an old file as it was; every failure carries the system's
// reason at the call that failed. Replace puts it over file_path; NewName never replaces a file
// (see claimName). The path written.
QString writeWhole(const QString &file_path, Placement placement, const Producer &produce)
{
    QByteArray tempName;
    const int fd = makeTemporary(file_path, tempName);
    const auto failure = [&](int error) { return FileError(QStringLiteral("write"), file_path, systemReason(error)); };
    // An exception from the producer, such as text that cannot be encoded, takes the same clean-up
    // as a write error.
    try {
        produce([&](const QByteArray &bytes) {
            qint64 written = 0;
            while (written < bytes.size()) {
                const ssize_t count = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    throw failure(count < 0 ? errno : ENOSPC);
                written += count;
            }
        });
        if (::fsync(fd) != 0)
            throw failure(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw failure(error);
    }
    if (placement == Placement::NewName) {
        try {
            return claimName(tempName, file_path);
        } catch (...) {
            ::unlink(tempName.constData());
            throw;
        }
    }
    // Until this one call the old file stays under its name, so a reader finds either the old
    // contents or the new, not a mixture.
    if (::rename(tempName.constData(), QFile::encodeName(file_path).constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw failure(error);
    }
    return file_path;
}

// Rows are made while the file is being written, so the text of the whole table is never held at
// once.
QString saveRows(const QVector<ColumnSource> &columns, const QString &file_path, Placement placement)
{
    return writeWhole(file_path, placement, [&](const auto &write) { writeCsvRows(columns, write); });
}

QVector<ColumnSource> seriesSources(const SeriesColumns &data_list)
{
    QVector<ColumnSource> columns;
    columns.reserve(data_list.size());
    for (const SeriesColumn &column : data_list)
        columns << ColumnSource{&column.head, column.values};
    return columns;
}

} // namespace

// Only this constructor fills m_path and m_reason; the inherited one leaves them empty, which is
// how detail() tells the two apart.
FileError::FileError(const QString &action, const QString &path, const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot %1 %2: %3").arg(action, path, reason).toStdString()), m_path(path),
      m_reason(reason)
{
}

QString FileError::detail() const
{
    if (m_path.isEmpty())
        return QString::fromStdString(what());
    return QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_reason;
}

// The sources point into data_list, which as a by-value parameter lives until the text is
// complete.
QByteArray csvText(Columns data_list)
{
    QByteArray text;
    writeCsvRows(sources(data_list), [&text](const QByteArray &bytes) { text += bytes; });
    return text;
}

// Shares the kind and cell rules with the CSV writer but puts each cell on one line instead of
// quoting it: a tab inside a text becomes a space.
QString tabSeparatedText(const Columns &data_list)
{
    const QVector<ColumnSource> columns = sources(data_list);
    const int rows = rowCount(columns);
    const Unified kind = unifiedKind(columns);
    QString text;
    QStringList fields;
    for (int row = 0; row < rows; ++row) {
        rowTexts(columns, row, kind, oneLine, fields);
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void saveToCsv(const Columns &data_list, const QString &file_path) { saveRows(sources(data_list), file_path, Placement::Replace); }

QString saveToNewCsv(const Columns &data_list, const QString &file_path)
{
    return saveRows(sources(data_list), file_path, Placement::NewName);
}

QString saveToNewCsv(const SeriesColumns &data_list, const QString &file_path)
{
    return saveRows(seriesSources(data_list), file_path, Placement::NewName);
}

// Writes in place, after the rows already there. The number kind is decided from data_list alone,
// not from what the file holds, so separate appends can differ in it.
void appendToCsv(const Columns &data_list, const QString &file_path)
{
    // Built before the file is opened, so text that cannot be encoded leaves an existing file
    // untouched and creates no new one.
    const QByteArray text = csvText(data_list);
    const auto fail = [&](int error) {
        throw FileError(QStringLiteral("append to"), file_path, QString::fromLocal8Bit(std::strerror(error)));
    };
    const int fd = ::open(QFile::encodeName(file_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(errno);
    // The length before the append is the point to cut back to: with 120 bytes in the file and 30
    // of 50 new ones written, a failure returns it to 120.
    struct stat before{};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    qint64 written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.constData() + written, std::size_t(text.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        written += count;
    }
    // Skipped after a failed write, whose error is the one to report.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        // No partial row may stay: the next one would be glued onto it.
        if (::ftruncate(fd, before.st_size) == 0)
            ::fsync(fd);
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0)
        fail(errno);
}

QString profileRoot()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Kavrin"));
}

QString profileFolder(const QString &software) { return QDir(profileRoot()).filePath(software); }

// Gives each section a bracketed line, its keys as "name = value" and a closing blank line, with
// the platform's line end put in here because the bytes are later written untranslated.
QByteArray configText(const SettingsRecord &config_dict)
{
    QByteArray text;
    for (const QString &section : config_dict.sections()) {
        text += encoded(QLatin1Char('[') + section + QLatin1Char(']'), QStringLiteral("The profile")) + kTextLineEnd;
        for (const QString &key : config_dict.keys(section)) {
            const QString line = key.toLower() + QStringLiteral(" = ") + ProfileValues::storedText(config_dict.value(section, key));
            text += encoded(line, QStringLiteral("The profile")) + kTextLineEnd;
        }
        text += kTextLineEnd;
    }
    return text;
}

// Goes line by line, remembering the current section, and stops at the first line that fits no
// rule. Under [Scan] the line "Path: a=b" gives the key path and the value a=b, since the first =
// or : splits it.
SettingsRecord parseConfigText(const QByteArray &bytes)
{
    const QString text = QTextCodec::codecForLocale()->toUnicode(bytes);
    SettingsRecord parsed;
    QString section;
    QSet<QString> sections;
    QSet<QString> keysOfSection;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        const auto fail = [&](const QString &why) {
            throw FileError(QStringLiteral("Line %1 is not a profile line (%2): %3").arg(number + 1).arg(why, line).toStdString());
        };
        // Comments are recognised only at the start of a line; a # or ; further on stays part of
        // the value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            if (sections.contains(section))
                fail(QStringLiteral("section given twice"));
            sections.insert(section);
            // A key must be unique within its section only, so the same key may return under the
            // next one.
            keysOfSection.clear();
            parsed.appendSection(section);
            continue;
        }
        const int delimiter = line.indexOf(QRegularExpression(QStringLiteral("[=:]")));
        if (section.isEmpty())
            fail(QStringLiteral("no section before it"));
        // -1 means no delimiter and 0 an empty key; an empty value is accepted, so "name =" stores
        // an empty text.
        if (delimiter <= 0)
            fail(QStringLiteral("no key and value"));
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
    // Encoding is finished before any file is opened, so a failure here leaves the old profile
    // alone.
    const QByteArray text = configText(config_dict);
    writeWhole(profilePath(software, file_name), Placement::Replace, [&](const auto &write) { write(text); });
}

SettingsRecord readConfigFile(const QString &software, const QString &file_name)
{
    QFile file(profilePath(software, file_name));
    // Asked first so that a missing profile gets its own exception type instead of a general read
    // failure.
    if (!file.exists())
        throw NotFoundError(QStringLiteral("No such profile: %1").arg(file.fileName()).toStdString());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    // Tested before reading, so an oversized file is not loaded into memory; exactly 1048576 bytes
    // still pass.
    if (file.size() > kProfileSizeLimit)
        throw FileError(QStringLiteral("The profile %1 holds %2 bytes, more than a profile may (%3 bytes)")
                            .arg(file.fileName())
                            .arg(file.size())
                            .arg(kProfileSizeLimit)
                            .toStdString());
    return parseConfigText(file.read(kProfileSizeLimit));
}

// nullopt means the folder is missing; an existing folder without profiles gives an empty list.
std::optional<QStringList> getConfigList(const QString &software)
{
    const QDir folder(profileFolder(software));
    if (!folder.exists())
        return std::nullopt;
    QStringList names;
    // Hidden is included so that names beginning with a dot are listed too; a temporary from
    // writeWhole ends in .tmp and drops out at the suffix test.
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseSensitive))
            names << entry.left(entry.size() - 4);
    }
    // Stable, so names that differ only in case keep the order of the directory listing.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Nothing is written here: the name goes back to the caller. Each test returns on its own, so the
// overwrite question is put only for a name that passed validSaveCheck.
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

// The question comes first, so a profile that is missing, or was removed while the dialog was
// open, raises NotFoundError only after the operator agreed.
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
