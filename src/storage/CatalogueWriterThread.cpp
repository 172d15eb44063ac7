#include "storage/CatalogueWriterThread.h"

#include "core/Log.h"
#include "storage/FileError.h"
#include "storage/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

const QString kSuffix = QStringLiteral(".entry");

} // namespace

CatalogueWriterThread::CatalogueWriterThread(const CatalogueLocation &location, const QString &folder, int retryMs)
    : m_location(location), m_folder(folder), m_retry(new QTimer(this))
{
    m_retry->setInterval(retryMs);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &CatalogueWriterThread::writeWaiting);
}

CatalogueWriterThread::~CatalogueWriterThread() = default;

QStringList CatalogueWriterThread::waitingFiles() const
{
    return QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
}

void CatalogueWriterThread::take(const QByteArray &entry, const QString &tab)
{
    // Named by when it came, so the folder lists entries in their order.
    const QString name = QStringLiteral("%1-%2%3")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
                             .arg(m_taken++, 8, 10, QLatin1Char('0'))
                             .arg(kSuffix);
    try {
        QDir().mkpath(m_folder);
        WholeFile::writeWhole(QDir(m_folder).filePath(name), WholeFile::Placement::NewName,
                              [&entry](const auto &write) { write(entry); });
    } catch (const FileError &error) {
        // Not kept on disk: written now or lost to the catalogue (the run's files have it all).
        rootLog().warning(QString::fromUtf8(error.what()));
        emit message(tab, QStringLiteral("Results catalogue: the entry cannot wait on disk (%1); written now if the "
                                         "catalogue can be reached")
                              .arg(error.detail()));
        write(CatalogueEntry::fromBytes(entry));
    }
    writeWaiting();
}

void CatalogueWriterThread::writeWaiting()
{
    // Entries left from an earlier start are news too, once written.
    const bool wasUnreachable = !m_reachable || (!m_started && !waitingFiles().isEmpty());
    m_started = true;
    QString lastTab;
    int written = 0;
    for (const QString &name : waitingFiles()) {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        CatalogueEntry entry;
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            entry = CatalogueEntry::fromBytes(file.readAll());
            file.close();
        } catch (const std::runtime_error &damage) {
            // Set aside, never written as figures, never in the way of the entries after it.
            QFile::rename(path, path + QStringLiteral(".damaged"));
            emit message(QString(), QStringLiteral("Results catalogue: a waiting entry cannot be read (%1); set aside "
                                                   "as %2")
                                        .arg(QString::fromUtf8(damage.what()), path + QStringLiteral(".damaged")));
            continue;
        }
        if (!write(entry))
            return;
        QFile::remove(path); // should it stay, writing it again adds nothing
        m_reachable = true;
        lastTab = entry.run.tab;
        ++written;
    }
    m_retry->stop();
    if (wasUnreachable && m_reachable)
        emit message(lastTab,
                     QStringLiteral("Results catalogue: %1 reached again; %2 that waited on disk written")
                         .arg(m_location.description(),
                              written == 1 ? QStringLiteral("the entry") : QStringLiteral("%1 entries").arg(written)));
    emit settled();
}

bool CatalogueWriterThread::write(const CatalogueEntry &entry)
{
    try {
        if (!m_catalogue)
            m_catalogue = std::make_unique<ResultsCatalogue>(m_location, QStringLiteral("writer"));
        m_catalogue->write(entry);
        return true;
    } catch (const ResultsCatalogue::Error &refusal) {
        m_catalogue.reset(); // a new connection next time
        unreachable(entry.run.tab, QString::fromUtf8(refusal.what()), int(waitingFiles().size()));
        return false;
    }
}

void CatalogueWriterThread::unreachable(const QString &tab, const QString &reason, int waiting)
{
    if (m_reachable) { // said once, not at every retry
        rootLog().warning(QStringLiteral("Results catalogue: ") + reason);
        m_reachable = false;
        emit message(tab, QStringLiteral("Results catalogue: %1; %2 waiting on disk, written when it can be reached "
                                         "(the run and its files go on as always)")
                              .arg(reason, waiting == 1 ? QStringLiteral("1 entry")
                                                        : QStringLiteral("%1 entries").arg(waiting)));
    }
    if (!m_retry->isActive())
        m_retry->start();
}
