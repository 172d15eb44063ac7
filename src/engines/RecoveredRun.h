#pragma once

#include "core/Records.h"
#include "core/SettingsRecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// A run read back from its journal: who ran it, its settings, and what it measured, for its tab to
// turn into the result a finished run would hold. A torn last line (and the zero bytes a power cut
// may leave after it) is ignored. A readings line that cannot be read (damaged, or not matching
// its checksum) ends the run there: what comes before it is kept, and how much follows is said. A
// header that cannot be read makes the journal unreadable.
struct RecoveredRun
{
    // A sweep or a held pixel (its forward sweep), its columns (J-V: V and J; stabilised:
    // T, V and J) and, for a finished sweep, its figures.
    struct Series
    {
        SweepId sweep;
        QVector<SeriesView<double>> columns;
        std::optional<MetricRecord> figures;
    };

    QString program;
    QString tab; // the tab's key ("jv"); journals made before keys give its title
    QDateTime started;
    QString run_id;               // empty in journals made before runs had ids
    std::optional<QString> board; // the board label of the run's stamp; nothing in journals before format 4
    SettingsRecord settings;
    std::optional<ReadoutRecord> readout;
    QVector<Series> series;
    qint64 readings = 0;
    int width = 0; // values in a reading, 0 when there is none
    // When a line could not be read: the lines read before it, the lines from it to the end, and
    // why ("line 66 is damaged ..."); 0 unread lines when the journal was read whole.
    int read_lines = 0;
    int unread_lines = 0;
    QString unread_reason;

    // Largest journal read (bytes): some 25 million readings, far beyond a day's run.
    static constexpr qint64 kMaximumSize = qint64(1) << 30;
    // The most a header may take: what a file begins with is read and checked before the rest.
    static constexpr qint64 kHeaderSize = qint64(1) << 20;
    // The largest journal the run of a header (its tab and settings, no readings) could write.
    using SizeBound = std::function<qint64(const RecoveredRun &header)>;

    bool whole() const { return unread_lines == 0; }
    // "12 lines after line 65 could not be read"; empty when read whole.
    QString unreadText() const;

    // Throws JournalFormat::JournalError saying why the text cannot be read (another format
    // version, or the line that is not the format).
    static RecoveredRun read(const QByteArray &text);
    // As read, of a plain file only: a link, a folder, a device or a FIFO, a file beyond
    // kMaximumSize, one that does not begin as a journal or is larger than its header's run could
    // write (bound) is refused without being read whole (and without waiting).
    static RecoveredRun readFile(const QString &path, const SizeBound &bound = {});
    // The plain file open at fd, at most limit bytes of it from the start; throws JournalError
    // for anything else. size: the file's size.
    static QByteArray readRegular(int fd, qint64 limit, qint64 *size = nullptr);
};
