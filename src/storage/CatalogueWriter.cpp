#include "storage/CatalogueWriter.h"

#include "core/Log.h"
#include "core/ThreadHandover.h"
#include "storage/CatalogueWriterThread.h"
#include "storage/FileError.h"
#include "storage/WholeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// Entries an earlier version left in the root itself were meant for whatever catalogue the station
// named: they go where its entries wait now, as they always did.
void adoptLeftEntries(const QString &root, const QString &folder)
{
    for (const QString &name : CatalogueWriterThread::waitingFiles(root)) {
        QFile entry(QDir(root).filePath(name));
        if (!entry.rename(QDir(folder).filePath(name))) // it waits where it is, for the next start
            rootLog().warning(QStringLiteral("Results catalogue: %1 cannot be moved to %2: %3")
                                  .arg(entry.fileName(), folder, entry.errorString()));
    }
}

} // namespace

QString CatalogueWriter::folderOf(const QString &waitingRoot, const QString &description)
{
    const QByteArray key = QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(waitingRoot).filePath(QString::fromLatin1(key));
}

CatalogueWriter::CatalogueWriter(const CatalogueLocation &location, const QString &waitingRoot, int retryMs,
                                 QObject *parent)
    : CatalogueWriter(location, location.description(), QString(), waitingRoot, retryMs, parent)
{}

CatalogueWriter::CatalogueWriter(const QString &refusedSetting, const QString &why, const QString &waitingRoot,
                                 QObject *parent)
    : CatalogueWriter(
          std::nullopt,
          QStringLiteral("a refused setting (") +
              QString::fromLatin1(
                  QCryptographicHash::hash(refusedSetting.toUtf8(), QCryptographicHash::Sha1).toHex().left(8)) +
              QLatin1Char(')'),
          why, waitingRoot, kRetryMs, parent)
{}

CatalogueWriter::CatalogueWriter(std::optional<CatalogueLocation> location, const QString &description,
                                 const QString &why, const QString &waitingRoot, int retryMs, QObject *parent)
    : QObject(parent), m_description(description), m_folder(folderOf(waitingRoot, description)), m_thread(new QThread)
{
    // Said beside the entries, for whoever finds them; a folder that cannot be made is said when
    // the first entry cannot wait in it.
    const QString about = QDir(m_folder).filePath(QStringLiteral("catalogue.txt"));
    if (QDir().mkpath(m_folder) && !QFile::exists(about)) {
        try {
            WholeFile::writeWhole(about, WholeFile::Placement::NewName,
                                  [&description](const auto &write) { write(description.toUtf8() + '\n'); });
        } catch (const FileError &error) {
            rootLog().warning(QString::fromUtf8(error.what()));
        }
    }
    adoptLeftEntries(waitingRoot, m_folder);
    m_worker = new CatalogueWriterThread(std::move(location), why, waitingRoot, m_folder, retryMs,
                                         !CatalogueWriterThread::waitingFiles(m_folder).isEmpty());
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
    ThreadHandover::handOver();
    QMetaObject::invokeMethod(m_worker, &CatalogueWriterThread::writeWaiting, Qt::QueuedConnection);
}

CatalogueWriter::~CatalogueWriter()
{
    m_worker->abandon();
    ThreadHandover::handOver();
    QMetaObject::invokeMethod(
        m_worker, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    if (m_thread->wait(kStopBoundMs)) {
        delete m_thread;
        return;
    }
    // Its entries are on disk; a thread that cannot be stopped is let go with the process.
    rootLog().warning(QStringLiteral("Results catalogue: %1 does not let go; the entries wait in %2 for the next start")
                          .arg(m_description, m_folder));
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
        ThreadHandover::handOver();
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, bytes, tab, count] { worker->writeNow(bytes, tab, count); },
            Qt::QueuedConnection);
        return;
    }
    ThreadHandover::handOver();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, count] { worker->entryKept(count); }, Qt::QueuedConnection);
}
