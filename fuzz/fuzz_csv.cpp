// CSV writing read back by a strict reader: any texts, arranged in columns, come back cell for cell
// (shorter columns padded with empty cells), with every row ended by CR LF; the program's own
// reader gives the same rows from the file.
#include "storage/CsvFile.h"
#include "storage/FileError.h"

#include <QTemporaryFile>
#include <QTextCodec>

#include <cstdint>
#include <cstdlib>

namespace {

// RFC 4180 rows: fields separated by commas, quoted fields with doubled quotes inside, CR LF after
// every row. Anything else aborts.
QVector<QStringList> strictRows(const QString &text)
{
    QVector<QStringList> rows;
    QStringList row;
    int i = 0;
    while (i < text.size()) {
        QString field;
        if (text[i] == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i >= text.size())
                    std::abort(); // an unclosed quote
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r')) {
                if (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\n'))
                    std::abort(); // a quote or a line end in an unquoted field
                field += text[i++];
            }
        }
        row << field;
        if (i < text.size() && text[i] == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != QLatin1String("\r\n"))
            std::abort(); // a row must end in CR LF
        i += 2;
        rows << row;
        row.clear();
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Columns are separated by 0x1e, cells by 0x1f.
    CsvFile::Columns columns;
    int longest = 0;
    for (const QByteArray &column : QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\x1e')) {
        CsvFile::Column cells;
        for (const QByteArray &cell : column.split('\x1f'))
            cells << QString::fromUtf8(cell);
        longest = std::max(longest, int(cells.size()));
        columns << cells;
    }
    QByteArray bytes;
    try {
        bytes = CsvFile::csvText(columns);
    } catch (const FileError &) {
        return 0; // a text the system's encoding cannot store
    }
    const QVector<QStringList> rows = strictRows(QTextCodec::codecForLocale()->toUnicode(bytes));
    if (rows.size() != longest)
        std::abort();
    for (int r = 0; r < longest; ++r) {
        if (rows[r].size() != columns.size())
            std::abort();
        for (int c = 0; c < columns.size(); ++c) {
            const QString expected = r < columns[c].size() ? std::get<QString>(columns[c][r]) : QString();
            if (rows[r][c] != expected)
                std::abort();
        }
    }
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return 0;
    QVector<QStringList> read;
    CsvFile::readRows(file.fileName(), [&read](const QStringList &row) {
        read << row;
        return true;
    });
    if (read != rows)
        std::abort();
    return 0;
}
