#pragma once

#include "storage/CsvFile.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

// When, by what and with what a run was made: the rows that end every settings file, so a file
// found later says which run it belongs to.
struct RunStamp
{
    QDateTime started;
    QString version; // the program's
    QString address; // the instrument's
    QString board;   // the switch board's label, when discovery gave one
    QString host;
    QString run_id; // RunId

    // A new run starting now on this host with this program.
    static RunStamp now(const QString &address, const QString &board);
    // "2026-12-17T09:05:00+01:00": local time with its offset from UTC.
    static QString isoText(const QDateTime &at);

    QVector<QPair<QString, CsvFile::Cell>> rows() const;
};
