/*
 * Keeps a run on disk while it is still going. The recorder's callbacks turn what the run hands
 * over into lines of text and append them to a buffer under a mutex; a writer thread swaps the
 * buffer out, writes it and syncs it. The header is in the buffer before that thread starts, so it
 * comes first in the file. endRun closes the buffer to further text, finish waits for the last
 * batch, and remove, keepAside and the destructor go through finish before they give up the
 * descriptor and its lock.
 */
#include "engines/RunJournal.h"

#include "version.h"

#include "core/AppPaths.h"
#include "core/Records.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace JournalFormat;

namespace {

const QString kSuffix = QStringLiteral(".journal");
// Does not end in .journal, so the pattern in paths passes over a journal set aside under this
// name.
const QString kNotReadWholeSuffix = QStringLiteral(" (not read whole).journal-kept");

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A new file's entry in its folder survives a power cut only once the folder is synced.
void syncFolder(const QString &folder)
{
    // A folder that cannot be opened or synced is passed over without a report: the journal itself
    // is still written.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Builds the whole header in memory, ending with the kReadings line that everything from the
// recorder follows. lines is the journal's own counter, which the series, readings and figures go
// on from, so it must not start afresh after the header.
QByteArray header(const QString &tab, const QString &runId, const QString &board, const SettingsRecord &settings,
                  QDateTime started, qint64 &lines)
{
    started.setOffsetFromUtc(started.offsetFromUtc()); // the time is written with its offset
    QByteArray text;
    appendLine(text, kMagic + '\t' + QByteArray::number(kFormatVersion), lines);
    appendLine(text, kProgram + '\t' + QByteArray(kVersion), lines);
    QByteArray tabLine = kTab + '\t';
    appendText(tabLine, tab);
    appendLine(text, tabLine, lines);
    appendLine(text, kStarted + '\t' + started.toString(Qt::ISODateWithMs).toUtf8(), lines);
    QByteArray runLine = kRun + '\t';
    appendText(runLine, runId);
    appendLine(text, runLine, lines);
    QByteArray boardLine = kBoard + '\t';
    appendText(boardLine, board);
    appendLine(text, boardLine, lines);
    for (const QString &section : settings.sections()) {
        for (const QString &key : settings.keys(section))
            appendLine(text, settingLine(section, key, settings.value(section, key)), lines);
    }
    appendLine(text, kReadings, lines);
    return text;
}

// Commas part the numbers and an empty list adds nothing: a readout stopped after three light
// readings gives three numbers, the tab from readoutArrived and an empty second field.
void appendNumbers(QByteArray &line, const QVector<double> &values)
{
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        appendNumber(line, values[i]);
    }
}

} // namespace

RunJournal::RunJournal(QString path, int fd, FailureReport report)
    : m_path(std::move(path)), m_fd(fd), m_report(std::move(report))
{}

RunJournal::~RunJournal()
{
    // Joins the writer before the descriptor is closed, as the thread uses both this object and
    // m_fd. After remove or keepAside m_fd is -1 and there is nothing left to close.
    finish();
    if (m_fd >= 0)
        ::close(m_fd); // and with it the lock
}

QString RunJournal::folder() { return QDir(AppPaths::dataRoot()).filePath(QStringLiteral("Photrel Run Journals")); }

QStringList RunJournal::paths(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    // Names begin with the start time: by name is oldest first. Whatever bears the name is listed,
    // links, folders and devices too, for claim to refuse and the operator to hear of.
    for (const QString &name :
         dir.entryList({QLatin1Char('*') + kSuffix},
                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

std::unique_ptr<RunJournal> RunJournal::begin(const QString &folder, const QString &tab, const QString &runId,
                                              const QString &board, const SettingsRecord &settings,
                                              FailureReport report)
{
    if (!QDir().mkpath(folder))
        throw JournalError(QStringLiteral("The folder %1 cannot be made").arg(folder).toStdString());
    const QString stem = QDir(folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz-")) + QString::number(::getpid()));
    QString path;
    int fd = -1;
    // O_EXCL makes the open fail on a name already taken, so an existing journal is never written
    // into. The second try then ends in -2.journal, the third in -3.journal; an error other than
    // EEXIST ends the search.
    for (int n = 1; fd < 0; ++n) {
        path = stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + kSuffix;
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw JournalError(QStringLiteral("%1: %2").arg(path, reason(errno)).toStdString());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        throw JournalError(QStringLiteral("%1: %2").arg(path, reason(error)).toStdString());
    }
    std::unique_ptr<RunJournal> journal(new RunJournal(path, fd, std::move(report)));
    journal->m_started = QDateTime::currentDateTime();
    // Filled without the mutex, which is sound only because the writer does not exist yet:
    // startWriter must stay after this line.
    journal->m_pending = header(tab, runId, board, settings, journal->m_started, journal->m_lines);
    journal->startWriter(folder);
    return journal;
}

std::unique_ptr<RunJournal> RunJournal::claim(const QString &path)
{
    // Neither following a link nor waiting on a FIFO; only a plain file is a journal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw JournalError(error == ELOOP ? "it is a symbolic link, not a journal" : reason(error).toStdString());
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw JournalError(S_ISDIR(info.st_mode)
                               ? "it is a folder, not a journal"
                               : "it is not a plain file (a device, a pipe or a socket), not a journal");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return nullptr; // its run is still going, in another program
        throw JournalError(QStringLiteral("%1: %2").arg(path, reason(error)).toStdString());
    }
    // No writer is started for a claimed journal, so finish returns at once and remove or
    // keepAside can act straight away.
    std::unique_ptr<RunJournal> journal(new RunJournal(path, fd, {}));
    journal->m_finishing = true; // nothing more is written to it
    return journal;
}

void RunJournal::startWriter(const QString &folder)
{
    m_writer = std::thread([this, folder] { writeLoop(folder); });
}

void RunJournal::endRun()
{
    {
        // Set under the mutex, so the writer cannot miss the wake-up between testing the flag and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

void RunJournal::finish()
{
    endRun();
    if (m_writer.joinable())
        m_writer.join();
}

// Swaps the .journal ending for the longer one: "x.journal" becomes "x (not read
// whole).journal-kept". m_path changes only when the rename succeeds, but the descriptor and its
// lock are given up either way.
std::optional<QString> RunJournal::keepAside()
{
    finish();
    QString kept = m_path;
    kept.chop(kSuffix.size());
    kept += kNotReadWholeSuffix;
    std::optional<QString> failure;
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(kept).constData()) != 0)
        failure = reason(errno);
    else
        m_path = kept;
    ::close(m_fd);
    m_fd = -1;
    return failure;
}

// The name is taken away while the lock is still held, so no other program can claim the journal
// between the two steps.
std::optional<QString> RunJournal::remove()
{
    finish();
    std::optional<QString> failure;
    if (::unlink(QFile::encodeName(m_path).constData()) != 0)
        failure = reason(errno);
    ::close(m_fd);
    m_fd = -1;
    return failure;
}

void RunJournal::append(const QByteArray &lines)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_finishing)
        m_pending += lines;
}

// Each pass takes the whole buffer under the lock and writes it with the lock released, so append
// waits for a swap at most and not for the disk. last is read under the same lock as the swap:
// once m_finishing is set append adds nothing, so that batch is the final one. After a failure the
// batches are still taken but dropped, which keeps the buffer from growing, and m_onDisk is set at
// the end all the same.
void RunJournal::writeLoop(const QString &folder)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (bool header = true;; header = false) {
        if (!header) // the header goes at once
            m_wake.wait_for(lock, kSyncPeriod, [this] { return m_finishing; });
        const bool last = m_finishing;
        QByteArray batch;
        batch.swap(m_pending);
        lock.unlock();
        if (!batch.isEmpty() && !m_failed)
            m_failed = !writeAndSync(batch);
        if (header)
            syncFolder(folder);
        lock.lock();
        if (last) {
            m_onDisk = true;
            return;
        }
    }
}

// One write may take only part of the batch, so the loop goes on from where it stopped, and a call
// broken off by a signal is made again. The batch counts as written only once fdatasync has
// succeeded too.
bool RunJournal::writeAndSync(const QByteArray &batch)
{
    const char *data = batch.constData();
    qint64 left = batch.size();
    int error = 0;
    while (left > 0 && !error) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(left));
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0) {
            data += written;
            left -= written;
        }
    }
    if (!error && ::fdatasync(m_fd) != 0)
        error = errno;
    if (!error)
        return true;
    if (m_report)
        m_report(reason(error));
    return false;
}

EngineCallbacks RunJournal::recorder()
{
    EngineCallbacks callbacks;
    callbacks.next_callback = [this](const SweepId &sweep) { seriesBegins(sweep); };
    callbacks.data_callback = [this](const QVariant &record) { readingsArrived(record); };
    callbacks.metric_callback = [this](const SweepId &sweep, const QVariant &record) { figuresArrived(sweep, record); };
    callbacks.readout_callback = [this](const QVariant &record) { readoutArrived(record); };
    return callbacks;
}

// Must come before the first reading of a series: with m_written left at 50 from the series
// before, the first 50 readings of the new one would be taken as already written.
void RunJournal::seriesBegins(const SweepId &sweep)
{
    m_series = sweep;
    m_seriesWritten = false;
    m_written = 0;
}

// Each record holds the series from its start, so only what lies beyond m_written is new: with 3
// readings written and a record of 5, indices 3 and 4 give two lines and m_written becomes 5. A
// record of another type, or one no longer than before, adds nothing.
void RunJournal::readingsArrived(const QVariant &record)
{
    QByteArray lines;
    // A series enters the journal with its first reading: one cut before it has none to keep.
    const auto opening = [&] {
        if (m_seriesWritten)
            return;
        QByteArray line = kSeries + '\t';
        appendText(line, m_series.text());
        appendLine(lines, line, m_lines);
        m_seriesWritten = true;
    };
    const auto reading = [&](std::initializer_list<double> values) {
        QByteArray line = kReading;
        for (const double value : values) {
            line += '\t';
            appendNumber(line, value);
        }
        appendLine(lines, line, m_lines);
    };
    std::size_t size = 0;
    if (record.userType() == qMetaTypeId<SweepData>()) {
        const auto sweep = record.value<SweepData>();
        size = sweep.voltage.size();
        for (std::size_t i = m_written; i < size; ++i) {
            opening();
            reading({sweep.voltage[i], sweep.current_density[i]});
        }
    } else if (record.userType() == qMetaTypeId<StabilisedRecord>()) {
        const auto series = record.value<StabilisedRecord>();
        size = series.time.size();
        for (std::size_t i = m_written; i < size; ++i) {
            opening();
            reading({series.time[i], series.voltage[i], series.current_density[i]});
        }
    }
    if (size <= m_written)
        return;
    m_readings += static_cast<qint64>(size - m_written);
    m_written = size;
    append(lines);
}

void RunJournal::figuresArrived(const SweepId &sweep, const QVariant &record)
{
    if (record.userType() != qMetaTypeId<MetricRecord>())
        return;
    const auto m = record.value<MetricRecord>();
    QByteArray line = kFigures + '\t';
    appendText(line, sweep.text());
    // The nine values carry no names, so their place in the line is all that tells them apart: the
    // order here is part of the format.
    for (const double value : {m.pce, m.ff, m.jsc, m.voc, m.p_max, m.p_max_v, m.p_max_j, m.shunt, m.series}) {
        line += '\t';
        appendNumber(line, value);
    }
    QByteArray lines;
    appendLine(lines, line, m_lines);
    append(lines);
}

void RunJournal::readoutArrived(const QVariant &record)
{
    const auto readout = record.value<ReadoutRecord>();
    QByteArray line = kLight + '\t';
    appendNumbers(line, readout.pd);
    line += '\t';
    appendNumbers(line, readout.temp);
    QByteArray text;
    appendLine(text, line, m_lines);
    append(text);
}
