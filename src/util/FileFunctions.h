#pragma once

#include "util/GrowingSeries.h"
#include "util/SettingsRecord.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

class OperatorDialogs;

// Data files (comma-separated columns) and settings profiles (INI files). User-interface thread.
namespace FileFunctions {

// A file could not be opened, written or removed; the message says which and why.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    // "Cannot <action> <path>: <reason>", the reason being the system's ("Permission denied").
    FileError(const QString &action, const QString &path, const QString &reason);

    // The file's name and the reason, for the operator ("Device 1 J-V Data.csv: Permission
    // denied"); the whole message when the error names no file.
    QString detail() const;

private:
    QString m_path;
    QString m_reason;
};

// The profile file does not exist.
class NotFoundError : public FileError
{
public:
    using FileError::FileError;
};

// Removing the profile was refused for lack of permission.
class PermissionError : public FileError
{
public:
    using FileError::FileError;
};

// One cell of a column: absent, a text, an integer, a real number or a flag. A real number that is
// not finite is undefined and written as an empty cell.
using Cell = std::variant<std::monostate, QString, long long, double, bool>;
using Column = QVector<Cell>;
using Columns = QVector<Column>;

// A column given as its leading cells (the headers) and then a series of numbers.
struct SeriesColumn
{
    Column head;
    SeriesView<double> values;
};
using SeriesColumns = QVector<SeriesColumn>;

// Creates or replaces the file with the columns side by side (shorter columns padded with absent
// cells), CR LF after every row. On failure the file is left as it was. Throws FileError, whose
// reason is the system's at the call that failed.
void saveToCsv(const Columns &data_list, const QString &file_path);
// As saveToCsv, but never over a file: the file takes file_path or, when that name is taken as it
// is written (by another run too), the first free "stem (n).suffix". Returns the path written.
QString saveToNewCsv(const Columns &data_list, const QString &file_path);
// As saveToNewCsv of the same cells, streamed row by row: memory stays small whatever the length
// of the series. Any thread (the snapshots never change).
QString saveToNewCsv(const SeriesColumns &data_list, const QString &file_path);
// Appends the rows of equal-length columns, creating the file if missing; the rows are on disk
// (flushed and synced) when the call returns. Throws FileError.
void appendToCsv(const Columns &data_list, const QString &file_path);
// The CSV text of the columns, as the writers put it in the file.
QByteArray csvText(Columns data_list);
// The same cells as a table to paste into a spreadsheet: tab between fields, LF after each row.
QString tabSeparatedText(const Columns &data_list);

// The folder that holds every tab's profile folders: LOCALAPPDATA (else the per-user data
// directory) / "Kavrin".
QString profileRoot();
// The tab folder of a presenter's config_path ("Photrel Legacy/Characterisation").
QString profileFolder(const QString &software);

// The INI text of a settings record.
QByteArray configText(const SettingsRecord &config_dict);
// Parses INI text: section -> lower-case key -> value text. Throws FileError when it is not INI.
SettingsRecord parseConfigText(const QByteArray &text);

// Writes the profile, creating the folders; throws FileError.
void writeConfigFile(const QString &software, const QString &file_name, const SettingsRecord &config_dict);
// A profile is a few hundred bytes; one beyond this is refused unread.
constexpr qint64 kProfileSizeLimit = 1024 * 1024;
// Reads a profile; throws NotFoundError for a missing file, FileError for one that is not INI or
// is larger than kProfileSizeLimit.
SettingsRecord readConfigFile(const QString &software, const QString &file_name);
// The profile names of the tab folder, sorted without regard to case; nothing when it is missing.
std::optional<QStringList> getConfigList(const QString &software);
// Asks for a new profile name: (name, "") to save, (nothing, message) when refused, (nothing, "")
// when the operator cancelled or declined to overwrite.
std::pair<std::optional<QString>, QString> getProfileName(OperatorDialogs &dialogs, const QString &software);
// Removes the profile after the operator confirmed; false when declined. Throws NotFoundError or
// PermissionError.
bool deleteConfigFile(OperatorDialogs &dialogs, const QString &software, const QString &file_name);

} // namespace FileFunctions
