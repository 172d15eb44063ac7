#pragma once

#include <QDateTime>
#include <QString>

// A run's identity: a UUID given when it starts, kept in its settings file, its journal and every
// catalogue row, so entries of one run merge and entries of two runs never do. Runs recorded
// before there were ids get one derived from what identifies them, never from a time alone. Texts
// are lower-case UUIDs without braces. Any thread.
namespace RunId {

// A new run's.
QString make();
// A run known by its files: its tab key, its settings file's name ("Cell A (2) J-V Settings.csv")
// and that file's text, which holds its start, host and settings. A copy of the folder gives the
// same id; two runs, whose files are numbered apart, never do.
QString ofFiles(const QString &tab, const QString &settingsFileName, const QString &settingsText);
// A run known only by the key earlier catalogues gave it (host, tab and start to the second).
QString ofKey(const QString &host, const QString &tab, const QDateTime &started);
// A run known only by its journal's name (unique to the run on its station).
QString ofJournal(const QString &journalName);

} // namespace RunId
