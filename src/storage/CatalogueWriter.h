#pragma once

#include "storage/CatalogueEntry.h"
#include "storage/CatalogueLocation.h"

#include <QObject>
#include <QThread>

class CatalogueWriterThread;

// Writes entries to the results catalogue on a thread of its own, so neither the window nor a run
// ever waits on the database. Each entry is first kept in a folder of waiting entries (synced to
// disk), then written, and leaves the folder once the catalogue has it. While the catalogue cannot
// be reached the entries wait there, are tried again every retry interval and at the next start,
// and are written once: one message says the catalogue cannot be reached, one that it is back.
class CatalogueWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryMs = 30000;

    // Starts the thread, which first writes what waits in the folder from before.
    CatalogueWriter(const CatalogueLocation &location, const QString &waitingFolder, int retryMs = kRetryMs,
                    QObject *parent = nullptr);
    // Stops the thread once the entry it is writing is written or refused (a connection's wait is
    // bounded); what is left waits in the folder for the next start.
    ~CatalogueWriter() override;

    const CatalogueLocation &location() const { return m_location; }
    // Hands an entry over; returns at once. User-interface thread.
    void submit(const CatalogueEntry &entry);

signals:
    // A message for the operator about the entries of a tab's runs ("jv", "lifetime", ...).
    void message(const QString &tab, const QString &text);
    // Every entry handed over so far is written (for a test or a closing window to wait on).
    void settled();

private:
    CatalogueLocation m_location;
    QThread m_thread;
    CatalogueWriterThread *m_worker;
};
