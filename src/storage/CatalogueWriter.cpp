#include "storage/CatalogueWriter.h"

#include "core/Log.h"
#include "storage/CatalogueWriterThread.h"
#include "storage/FileError.h"
#include "storage/WholeFile.h"

#include <QDateTime>
#include <QDir>

CatalogueWriter::CatalogueWriter(const CatalogueLocation &location, const QString &waitingFolder, int retryMs,
                                 QObject *parent)
    : QObject(parent), m_location(location), m_folder(waitingFolder), m_thread(new QThread),
      m_worker(new CatalogueWriterThread(location, waitingFolder, retryMs,
                                         !CatalogueWriterThread::waitingFiles(waitingFolder).isEmpty()))
{
    m_thread->setObjectName(QStringLiteral("Results catalogue"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &CatalogueWriterThread::message, this, &CatalogueWriter::message);
    connect(m_worker, &CatalogueWriterThread::warning, this, &CatalogueWriter::warning);
    connect(m_worker, &CatalogueWriterThread::settled, this, [this](quint64 count) {
        if (count < m_taken)
            return; // entries handed over since wait
        m_unsettled = 0;
        emit settled();
    });
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, &CatalogueWriterThread::writeWaiting, Qt::QueuedConnection);
}

CatalogueWriter::~CatalogueWriter()
{
    m_worker->abandon();
    QMetaObject::invokeMethod(
        m_worker, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    if (m_thread->wait(kStopBoundMs)) {
        delete m_thread;
        return;
    }
    // Its entries are on disk; a thread that cannot be stopped is let go with the process.
    rootLog().warning(QStringLiteral("Results catalogue: %1 does not let go; the entries wait in %2 for the next start")
                          .arg(m_location.description(), m_folder));
}

void CatalogueWriter::submit(const CatalogueEntry &entry)
{
    const QByteArray bytes = entry.toBytes();
    const QString tab = entry.run.tab;
    ++m_unsettled;
    const quint64 count = m_taken + 1;
    // Named by when it came, so the folder lists entries in their order.
    const QString name = QStringLiteral("%1-%2%3")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
                             .arg(m_taken++, 8, 10, QLatin1Char('0'))
                             .arg(kEntrySuffix);
    try {
        QDir().mkpath(m_folder);
        WholeFile::writeWhole(QDir(m_folder).filePath(name), WholeFile::Placement::NewName,
                              [&bytes](const auto &write) { write(bytes); });
    } catch (const FileError &error) {
        rootLog().warning(QString::fromUtf8(error.what()));
        emit warning(tab, QStringLiteral("Results catalogue: the entry cannot wait on disk (%1); written now if the "
                                         "catalogue can be reached")
                              .arg(error.detail()));
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, bytes, tab, count] { worker->writeNow(bytes, tab, count); },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, count] { worker->entryKept(count); }, Qt::QueuedConnection);
}
