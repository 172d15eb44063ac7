#include "storage/CatalogueWriterThread.h"

#include "core/Log.h"
#include "storage/CatalogueWriter.h"

#include <QDir>
#include <QFile>

#include <utility>

CatalogueWriterThread::CatalogueWriterThread(std::optional<CatalogueLocation> location, const QString &refusal,
                                             const QString &root, const QString &folder, int retryMs, bool entriesLeft)
    : m_location(std::move(location)), m_refusal(refusal), m_root(root), m_folder(folder), m_retry(new QTimer(this)),
      m_entriesLeft(entriesLeft)
{
    m_retry->setInterval(retryMs);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &CatalogueWriterThread::writeWaiting);
}

CatalogueWriterThread::~CatalogueWriterThread() = default;

QStringList CatalogueWriterThread::waitingFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*") + CatalogueWriter::kEntrySuffix}, QDir::Files, QDir::Name);
}

void CatalogueWriterThread::abandon()
{
    m_abandoned = true;
    m_cutters.cutForGood();
}

void CatalogueWriterThread::entryKept(quint64 count)
{
    m_told = count;
    writeWaiting();
}

void CatalogueWriterThread::writeNow(const QByteArray &entry, const QString &tab, quint64 count)
{
    m_told = count;
    try {
        write(CatalogueEntry::fromBytes(entry));
    } catch (const std::runtime_error &damage) {
        emit warning(
            tab,
            QStringLiteral("Results catalogue: the entry cannot be read (%1)").arg(QString::fromUtf8(damage.what())));
    }
    writeWaiting();
}

void CatalogueWriterThread::sayEntriesElsewhere()
{
    const QDir root(m_root);
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = root.filePath(name);
        const int waiting = int(waitingFiles(folder).size());
        if (folder == m_folder || waiting == 0)
            continue;
        QFile about(QDir(folder).filePath(QStringLiteral("catalogue.txt")));
        const QString meant = about.open(QIODevice::ReadOnly) ? QString::fromUtf8(about.readAll()).trimmed()
                                                              : QStringLiteral("another catalogue");
        emit warning(QString(),
                     QStringLiteral("Results catalogue: %1 waiting in %2 for %3, which this station no "
                                    "longer names; written once it names it again")
                         .arg(waiting == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(waiting),
                              folder, meant));
    }
}

void CatalogueWriterThread::writeWaiting()
{
    if (m_abandoned)
        return;
    if (!std::exchange(m_started, true))
        sayEntriesElsewhere();
    // Entries left from an earlier start are news too, once written.
    const bool wasUnreachable = !m_reachable || m_entriesLeft;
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
            emit warning(QString(), QStringLiteral("Results catalogue: a waiting entry cannot be read (%1); set aside "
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
    m_entriesLeft = false;
    if (wasUnreachable && m_reachable && m_location)
        emit message(lastTab,
                     QStringLiteral("Results catalogue: %1 reached again; %2 that waited on disk written")
                         .arg(m_location->description(),
                              written == 1 ? QStringLiteral("the entry") : QStringLiteral("%1 entries").arg(written)));
    if (waitingFiles().isEmpty())
        emit settled(m_told);
}

bool CatalogueWriterThread::write(const CatalogueEntry &entry)
{
    if (m_abandoned)
        return false;
    if (!m_location) {
        unreachable(entry.run.tab, QStringLiteral("the station's setting names none (%1)").arg(m_refusal),
                    int(waitingFiles().size()));
        m_retry->stop(); // nothing to try until the setting is mended
        return false;
    }
    try {
        if (!m_catalogue)
            m_catalogue = std::make_unique<ResultsCatalogue>(*m_location, QStringLiteral("writer"),
                                                             ResultsSchema::kVersion, m_cutters.fresh());
        m_catalogue->write(entry);
        return true;
    } catch (const ResultsCatalogue::Error &refusal) {
        m_catalogue.reset(); // a new connection next time
        if (!m_abandoned)    // cut short on purpose: it waits for the next start, as said then
            unreachable(entry.run.tab, QString::fromUtf8(refusal.what()), int(waitingFiles().size()));
        return false;
    }
}

void CatalogueWriterThread::unreachable(const QString &tab, const QString &reason, int waiting)
{
    if (m_reachable) { // said once, not at every retry
        rootLog().warning(QStringLiteral("Results catalogue: ") + reason);
        m_reachable = false;
        emit warning(tab, QStringLiteral("Results catalogue: %1; %2 waiting on disk, written when it can be reached "
                                         "(the run and its files go on as always)")
                              .arg(reason, waiting == 1 ? QStringLiteral("1 entry")
                                                        : QStringLiteral("%1 entries").arg(waiting)));
    }
    if (!m_retry->isActive())
        m_retry->start();
}
