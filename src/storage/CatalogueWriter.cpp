#include "storage/CatalogueWriter.h"

#include "storage/CatalogueWriterThread.h"

CatalogueWriter::CatalogueWriter(const CatalogueLocation &location, const QString &waitingFolder, int retryMs,
                                 QObject *parent)
    : QObject(parent), m_location(location), m_worker(new CatalogueWriterThread(location, waitingFolder, retryMs))
{
    m_thread.setObjectName(QStringLiteral("Results catalogue"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &CatalogueWriterThread::message, this, &CatalogueWriter::message);
    connect(m_worker, &CatalogueWriterThread::settled, this, &CatalogueWriter::settled);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &CatalogueWriterThread::writeWaiting, Qt::QueuedConnection);
}

CatalogueWriter::~CatalogueWriter()
{
    // After the entries handed over before: each is at least on disk when the thread ends.
    QMetaObject::invokeMethod(
        m_worker, [thread = &m_thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void CatalogueWriter::submit(const CatalogueEntry &entry)
{
    const QByteArray bytes = entry.toBytes();
    const QString tab = entry.run.tab;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, bytes, tab] { worker->take(bytes, tab); }, Qt::QueuedConnection);
}
