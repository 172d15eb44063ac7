#pragma once

#include "storage/CatalogueLocation.h"
#include "storage/ResultsCatalogue.h"

#include <QObject>
#include <QTimer>

#include <memory>

// CatalogueWriter's side on its thread: the folder of waiting entries and the connection.
class CatalogueWriterThread : public QObject
{
    Q_OBJECT
public:
    CatalogueWriterThread(const CatalogueLocation &location, const QString &folder, int retryMs);
    ~CatalogueWriterThread() override;

public slots:
    // Keeps the entry in the folder, then writes all that wait.
    void take(const QByteArray &entry, const QString &tab);
    // Writes every waiting entry, oldest first, until the catalogue refuses one.
    void writeWaiting();

signals:
    void message(const QString &tab, const QString &text);
    void settled();

private:
    // The waiting entries' files, oldest first.
    QStringList waitingFiles() const;
    void unreachable(const QString &tab, const QString &reason, int waiting);
    // Writes the entry, connecting first when need be; false (unreachable said) when refused.
    bool write(const CatalogueEntry &entry);

    CatalogueLocation m_location;
    QString m_folder;
    std::unique_ptr<ResultsCatalogue> m_catalogue;
    QTimer *m_retry;
    bool m_reachable = true; // as last found: each change is said once
    bool m_started = false;
    quint64 m_taken = 0;
};
