#pragma once

#include "core/GrowingSeries.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <variant>

// Data files of comma-separated columns. Any thread; failures throw FileError.
namespace CsvFile {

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
// Reads the file's rows (quoted fields, doubled quotes, CR LF or LF row ends), handing each to take
// as its cells' texts until take returns false; text in the platform's encoding, read a line at a
// time (a file of any length). Throws FileError when the file cannot be read.
void readRows(const QString &file_path, const std::function<bool(const QStringList &row)> &take);
// The CSV text of the columns, as the writers put it in the file.
QByteArray csvText(Columns data_list);
// The same cells as a table to paste into a spreadsheet: tab between fields, LF after each row.
QString tabSeparatedText(const Columns &data_list);

} // namespace CsvFile
