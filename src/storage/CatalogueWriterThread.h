#pragma once

#include "storage/CatalogueLocation.h"
#include "storage/CutterSlot.h"
#include "storage/ResultsCatalogue.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

// CatalogueWriter's side on its thread: writes the entries that wait in the folder through its
// connection. abandon() alone may be called from another thread.
class CatalogueWriterThread : public QObject
{
    Q_OBJECT
public:
    // location: nothing when the station's setting was refused (refusal says why), and its entries
    // only wait. folder: this catalogue's waiting entries, under root. entriesLeft: the folder held
    // entries of an earlier start, whose writing is news.
    CatalogueWriterThread(std::optional<CatalogueLocation> location, const QString &refusal, const QString &root,
                          const QString &folder, int retryMs, bool entriesLeft);
    ~CatalogueWriterThread() override;

    // The writer is going: the write under way is cut short (it waits in the folder for the next
    // start) and nothing more is tried. Any thread.
    void abandon();

public slots:
    // The writer's count-th entry waits in the folder: writes all that wait.
    void entryKept(quint64 count);
    // Its count-th entry, which could not wait on disk: written now, or lost to the catalogue (the
    // run's files have it all). Then writes all that wait.
    void writeNow(const QByteArray &entry, const QString &tab, quint64 count);
    // Writes every waiting entry, oldest first, until the catalogue refuses one.
    void writeWaiting();

signals:
    void message(const QString &tab, const QString &text);
    // The catalogue cannot be reached or refuses an entry: said once until it is back.
    void warning(const QString &tab, const QString &text);
    // The folder is empty, and every entry of the writer's first count is written or lost.
    void settled(quint64 count);

private:
public:
    // The waiting entries' files in the folder, oldest first.
    static QStringList waitingFiles(const QString &folder);

private:
    QStringList waitingFiles() const { return waitingFiles(m_folder); }
    void unreachable(const QString &tab, const QString &reason, int waiting);
    // Writes the entry, connecting first when need be; false (unreachable said) when refused.
    bool write(const CatalogueEntry &entry);

    // Says the entries that wait for catalogues this station no longer names.
    void sayEntriesElsewhere();

    std::optional<CatalogueLocation> m_location;
    QString m_refusal;
    QString m_root;
    QString m_folder;
    bool m_started = false;
    std::unique_ptr<ResultsCatalogue> m_catalogue;
    QTimer *m_retry;
    bool m_reachable = true; // as last found: each change is said once
    bool m_entriesLeft;
    quint64 m_told = 0; // entries the writer has handed over

    std::atomic<bool> m_abandoned{false};
    CutterSlot m_cutters; // of the connection made or being made
};
