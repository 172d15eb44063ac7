#pragma once

#include "storage/CatalogueEntry.h"
#include "storage/CatalogueLocation.h"

#include <QObject>
#include <QThread>

#include <optional>

class CatalogueWriterThread;

// Writes entries to the results catalogue on a thread of its own, so neither the window nor a run
// ever waits on the database. Each entry is first kept in a folder of waiting entries, synced to
// disk before submit returns (so no crash or kill loses it), then written, and leaves the folder
// once the catalogue has it. While the catalogue cannot be reached the entries wait there, are
// tried again every retry interval and at the next start, and are written once: one warning says
// the catalogue cannot be reached, one message that it is back. Each catalogue has a folder of its
// own under the waiting root: an entry goes only to the catalogue it was meant for, and entries
// left for another are said at the start and kept. User-interface thread.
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

    // Starts the thread, which first writes what waits in the catalogue's folder under waitingRoot
    // from before.
    CatalogueWriter(const CatalogueLocation &location, const QString &waitingRoot, int retryMs = kRetryMs,
                    QObject *parent = nullptr);
    // A writer for a station whose setting names no catalogue (refused, why): its entries wait on
    // disk, kept apart, and the operator hears where.
    CatalogueWriter(const QString &refusedSetting, const QString &why, const QString &waitingRoot,
                    QObject *parent = nullptr);
    // Cuts short the write under way and stops the thread within kStopBoundMs; what is left
    // waits in the folder for the next start.
    ~CatalogueWriter() override;

    // "the SQLite file ...", "the PostgreSQL database ...", or "a refused setting".
    const QString &description() const { return m_description; }
    // Where this catalogue's entries wait.
    const QString &waitingFolder() const { return m_folder; }
    // The folder of a catalogue's waiting entries under the root: named by its description.
    static QString folderOf(const QString &waitingRoot, const QString &description);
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
    CatalogueWriter(std::optional<CatalogueLocation> location, const QString &description, const QString &why,
                    const QString &waitingRoot, int retryMs, QObject *parent);

    QString m_description;
    QString m_folder;
    QThread *m_thread; // let go, never destroyed, should it outlive kStopBoundMs
    CatalogueWriterThread *m_worker;
    quint64 m_taken = 0;
    int m_unsettled = 0;
};
