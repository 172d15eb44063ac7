#pragma once

#include "models/Records.h"

#include "util/SettingsRecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

// A run read back from its journal: who ran it, its settings, and what it measured, for its tab to
// turn into the result a finished run would hold. A torn last line (and the zero bytes a power cut
// may leave after it) is ignored; anything else that is not the format makes the journal
// unreadable.
struct RecoveredRun
{
    // A sweep or a held pixel: its text ("3 Reverse", "5"), its columns (J-V: V and J; stabilised:
    // T, V and J) and, for a finished sweep, its figures.
    struct Series
    {
        QString text;
        QVector<SeriesView<double>> columns;
        std::optional<MetricRecord> figures;
    };

    QString program;
    QString tab;
    QDateTime started;
    SettingsRecord settings;
    std::optional<ReadoutRecord> readout;
    QVector<Series> series;
    qint64 readings = 0;
    int width = 0; // values in a reading, 0 when there is none

    // Throws JournalFormat::JournalError saying why the text cannot be read (another format
    // version, or the line that is not the format).
    static RecoveredRun read(const QByteArray &text);
    static RecoveredRun readFile(const QString &path);
};
