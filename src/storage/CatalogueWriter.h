#pragma once

#include "storage/CatalogueEntry.h"
#include "storage/CatalogueLocation.h"

#include <QObject>
#include <QThread>

class CatalogueWriterThread;

// Writes entries to the results catalogue on a thread of its own, so neither the window nor a run
// ever waits on the database. Each entry is first kept in a folder of waiting entries, synced to
// disk before submit returns (so no crash or kill loses it), then written, and leaves the folder
// once the catalogue has it. While the catalogue cannot be reached the entries wait there, are
// tried again every retry interval and at the next start, and are written once: one warning says
// the catalogue cannot be reached, one message that it is back. User-interface thread.
class CatalogueWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryMs = 30000;
    // The longest the writer is waited for as it goes: a server that does not answer has its
    // connection cut at once, and a connection being made ends within its connect timeout.
    static constexpr int kStopBoundMs = 12000;
    // A waiting entry's file name ends so.
    static inline const QString kEntrySuffix = QStringLiteral(".entry");

    // Starts the thread, which first writes what waits in the folder from before.
    CatalogueWriter(const CatalogueLocation &location, const QString &waitingFolder, int retryMs = kRetryMs,
                    QObject *parent = nullptr);
    // Cuts short the write under way and stops the thread within kStopBoundMs; what is left
    // waits in the folder for the next start.
    ~CatalogueWriter() override;

    const CatalogueLocation &location() const { return m_location; }
    const QString &waitingFolder() const { return m_folder; }
    // Keeps the entry on disk, then hands it to the thread; returns without waiting on the
    // catalogue.
    void submit(const CatalogueEntry &entry);
    // Entries submitted that are not yet written (waiting on disk or being written).
    int unsettled() const { return m_unsettled; }

signals:
    // A message for the operator about the entries of a tab's runs ("jv", "lifetime", ...).
    void message(const QString &tab, const QString &text);
    // A failure the operator should hear of: the catalogue cannot be reached, an entry cannot wait
    // on disk or be read back.
    void warning(const QString &tab, const QString &text);
    // Every entry handed over so far is written (for a test or a closing window to wait on).
    void settled();

private:
    CatalogueLocation m_location;
    QString m_folder;
    QThread *m_thread; // let go, never destroyed, should it outlive kStopBoundMs
    CatalogueWriterThread *m_worker;
    quint64 m_taken = 0;
    int m_unsettled = 0;
};
