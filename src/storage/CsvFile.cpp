/*
 * Turns columns of mixed cells into CSV or tab-separated text and parses CSV files back into rows
 * of texts. Each writer wraps its columns as ColumnSource views, picks one number style for the
 * whole table with unifiedKind, then builds the text row by row through rowTexts. Whole files
 * stream through WholeFile, while appending builds the full text first and writes it with system
 * calls, so that a failure can be undone by truncation. Reading goes line by line through
 * RowReader, which carries an unfinished quoted field from one line to the next.
 */
#include "storage/CsvFile.h"

#include "core/NumberText.h"
#include "storage/FileError.h"
#include "storage/WholeFile.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace CsvFile {

namespace {

// How numbers and flags are written across a table: each in its own form, all as integers or all
// as reals.
enum class Unified { OwnKind, Integer, Real };

// A column as the writers read it: the cells of head, then the numbers of values.
struct ColumnSource
{
    // Points into the caller's columns, which must outlive this view.
    const Column *head;
    SeriesView<double> values;

    int size() const { return head->size() + int(values.size()); }
    // Rows past the head count into the series: with one header, row 3 is values[2]. The row must
    // be below size().
    Cell at(int row) const { return row < head->size() ? (*head)[row] : Cell(values[std::size_t(row - head->size())]); }
};

int rowCount(const QVector<ColumnSource> &columns)
{
    int rows = 0;
    for (const ColumnSource &column : columns)
        rows = std::max(rows, column.size());
    return rows;
}

// One absent or text cell anywhere, or columns of unequal length, keeps each cell in its own form;
// otherwise a single real makes the whole table real. A column 1, true beside 2.5, false gives
// Real, so true is written 1.0; without the reals it would be Integer and true would be 1.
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

QString cellText(const Cell &cell, Unified kind)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *integer = std::get_if<long long>(&cell))
        return kind == Unified::Real ? numberText(double(*integer)) : QString::number(*integer);
    if (const auto *real = std::get_if<double>(&cell))
        return std::isfinite(*real) ? numberText(*real) : QString(); // undefined: an empty cell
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
    // Quotes are doubled before the outer pair goes on, or that pair would be doubled too: 5" x 3
    // becomes "5"" x 3".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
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
    for (const ColumnSource &column : columns)
        fields << (row < column.size() ? form(cellText(column.at(row), kind)) : QString());
}

// A table cell's text on one line: tabs and line ends would start a new cell or row.
QString oneLine(const QString &text) { return text.simplified(); }

// The CSV text of the columns, handed to write in pieces of a few tens of kilobytes.
void writeCsvRows(const QVector<ColumnSource> &columns, const std::function<void(const QByteArray &)> &write)
{
    // Counted in characters and checked after a whole row, so a piece ends at a row's end and may
    // run over this size.
    constexpr int kPiece = 32 * 1024;
    const int rows = rowCount(columns);
    const Unified kind = unifiedKind(columns);
    QString text;
    QStringList fields;
    for (int row = 0; row < rows; ++row) {
        rowTexts(columns, row, kind, field, fields);
        // A lone empty field would read back as an empty line.
        text +=
            (fields.size() == 1 && fields.first().isEmpty()) ? QStringLiteral("\"\"") : fields.join(QLatin1Char(','));
        text += QStringLiteral("\r\n");
        if (text.size() >= kPiece) {
            write(WholeFile::encoded(text, QStringLiteral("The data")));
            text.clear();
        }
    }
    if (!text.isEmpty())
        write(WholeFile::encoded(text, QStringLiteral("The data")));
}

QString saveRows(const QVector<ColumnSource> &columns, const QString &file_path, WholeFile::Placement placement)
{
    return WholeFile::writeWhole(file_path, placement, [&](const auto &write) { writeCsvRows(columns, write); });
}

QVector<ColumnSource> seriesSources(const SeriesColumns &data_list)
{
    QVector<ColumnSource> columns;
    columns.reserve(data_list.size());
    for (const SeriesColumn &column : data_list)
        columns << ColumnSource{&column.head, column.values};
    return columns;
}

// Cells of rows fed a line at a time: a quoted field may hold line ends, so a row ends only at a
// line end outside quotes.
class RowReader
{
public:
    // The row the line ends, if it ends one.
    std::optional<QStringList> feed(const QString &line)
    {
        for (int i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // Any character starts a row, so an empty line still yields one empty cell, while a
            // file ending in a line end leaves nothing for finish().
            m_pending = true;
            if (m_quoted) {
                // Commas and line ends are plain text here. Two quotes give one and the second is
                // skipped, so a""b is read as a"b; a lone quote ends the quoting.
                if (c != QLatin1Char('"'))
                    m_field += c;
                else if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                    m_field += line[++i];
                else
                    m_quoted = false;
            } else if (c == QLatin1Char('"') && m_field.isEmpty()) {
                // A quote opens quoting only in a field with no text yet; later, as in ab"c, it is
                // kept as text.
                m_quoted = true;
            } else if (c == QLatin1Char(',')) {
                m_cells << m_field;
                m_field.clear();
            } else if (c == QLatin1Char('\n') ||
                       (c == QLatin1Char('\r') && line.midRef(i + 1) == QLatin1String("\n"))) {
                // A CR counts as part of the row's end only when the LF follows and closes the
                // line; any other CR outside quotes stays in the cell.
                return row();
            } else {
                m_field += c;
            }
        }
        // The line ran out inside quotes or without a line end; the cells so far wait for the next
        // feed or finish().
        return std::nullopt;
    }

    // The last row, when the file does not end with a line end.
    std::optional<QStringList> finish()
    {
        if (!m_pending)
            return std::nullopt;
        return row();
    }

private:
    QStringList row()
    {
        QStringList cells = std::move(m_cells);
        cells << m_field;
        m_cells.clear();
        m_field.clear();
        m_pending = false;
        return cells;
    }

    QStringList m_cells;
    QString m_field;
    bool m_quoted = false;
    bool m_pending = false;
};

} // namespace

void readRows(const QString &file_path, const std::function<bool(const QStringList &row)> &take)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("read"), file_path, file.errorString());
    QTextCodec *codec = QTextCodec::codecForLocale();
    RowReader reader;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // An empty result alone doesn't tell a failed read, so the device's error is asked too.
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            throw FileError(QStringLiteral("read"), file_path, file.errorString());
        // Returning here skips finish(), so take isn't called again once it has returned false.
        if (const auto row = reader.feed(codec->toUnicode(line)); row && !take(*row))
            return;
    }
    if (const auto row = reader.finish())
        take(*row);
}

QByteArray csvText(Columns data_list)
{
    QByteArray text;
    writeCsvRows(sources(data_list), [&text](const QByteArray &bytes) { text += bytes; });
    return text;
}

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

void saveToCsv(const Columns &data_list, const QString &file_path)
{
    saveRows(sources(data_list), file_path, WholeFile::Placement::Replace);
}

QString saveToNewCsv(const Columns &data_list, const QString &file_path)
{
    return saveRows(sources(data_list), file_path, WholeFile::Placement::NewName);
}

QString saveToNewCsv(const SeriesColumns &data_list, const QString &file_path)
{
    return saveRows(seriesSources(data_list), file_path, WholeFile::Placement::NewName);
}

void appendToCsv(const Columns &data_list, const QString &file_path)
{
    // Built before the file is opened, so an exception from here leaves the file untouched and
    // uncreated.
    const QByteArray text = csvText(data_list);
    const auto fail = [&](int error) {
        throw FileError(QStringLiteral("append to"), file_path, WholeFile::systemReason(error));
    };
    const int fd = ::open(QFile::encodeName(file_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(errno);
    // The length now is what a failed append is cut back to.
    struct stat before
    {};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    qint64 written = 0;
    int error = 0;
    // write may take fewer bytes than asked: after 100 of 250 the next call starts at byte 100 and
    // asks for 150. A call interrupted by a signal is simply repeated.
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.constData() + written, std::size_t(text.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of zero sets no errno, so it is reported as a full disk.
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        written += count;
    }
    // Synced only once every byte is written; a failed sync is undone like a failed write.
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

} // namespace CsvFile
