#pragma once

#include "core/Records.h"
#include "core/SettingsRecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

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

    bool whole() const { return unread_lines == 0; }
    // "12 lines after line 65 could not be read"; empty when read whole.
    QString unreadText() const;

    // Throws JournalFormat::JournalError saying why the text cannot be read (another format
    // version, or the line that is not the format).
    static RecoveredRun read(const QByteArray &text);
    // As read, of a plain file only: a link, a folder, a device or a FIFO, or a file beyond
    // kMaximumSize, is refused without being read (and without waiting).
    static RecoveredRun readFile(const QString &path);
    // The whole of the plain file open at fd; throws JournalError for anything else.
    static QByteArray readRegular(int fd);
};
