#pragma once

#include "engines/ThreadWorker.h"
#include "storage/JournalFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The journal of one J-V or stabilised run: its settings, then every reading as it is measured,
// written and synced by a thread of its own at most kSyncPeriod apart, so that a crash or a power
// cut loses at most the last batch (the format is in JournalFormat). Appending only copies text
// into a buffer: the run never waits for the disk. The file is locked while a program holds it, so
// another program never takes over a run that is still going; it stays on disk until remove().
class RunJournal
{
public:
    static constexpr std::chrono::milliseconds kSyncPeriod{500};

    // The program's own data folder for journals, never the user's save folder.
    static QString folder();
    // The journals in the folder, oldest first.
    static QStringList paths(const QString &folder);

    // Called once, on the writer's thread, when a write fails. The journal stops there and holds
    // what was written before (a torn last line at worst, which a reader ignores).
    using FailureReport = std::function<void(const QString &reason)>;

    // Makes the journal of the run (its id, RunId; the board label its stamp names) of the tab (its
    // key) starting now; its header is the writer's first batch, so the caller never waits for the
    // disk. Throws JournalFormat::JournalError when the file cannot be made.
    static std::unique_ptr<RunJournal> begin(const QString &folder, const QString &tab, const QString &runId,
                                             const QString &board, const SettingsRecord &settings,
                                             FailureReport report = {});
    // Takes over a journal left behind by a run; nothing when a running program holds it. Throws
    // JournalFormat::JournalError, for anything but a plain file too.
    static std::unique_ptr<RunJournal> claim(const QString &path);

    // Writes what is pending; the file stays.
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    const QString &path() const { return m_path; }
    // When its run began, as its header says (a journal begun here; invalid for one claimed).
    const QDateTime &started() const { return m_started; }
    // Callbacks that append a run's readouts, series, readings and figures. Pool thread; the
    // journal must outlive the run.
    EngineCallbacks recorder();
    qint64 readings() const { return m_readings; }
    // The run has ended: the writer writes and syncs what is pending at once, then ends; later
    // appends are dropped. Returns at once.
    void endRun();
    // The run has ended and all it appended is on disk (or its writing failed).
    bool written() const { return m_onDisk; }
    // endRun, and waits until all of it is on disk.
    void finish();
    // Deletes the file; the reason when it cannot be (the journal then stays for the next start).
    std::optional<QString> remove();
    // For a journal whose run was not read whole: renames it "<name> (not read whole).journal-kept"
    // beside it, out of the runs offered at start-up but never deleted, and lets it go; the reason
    // when it cannot be renamed (it then stays, and is offered again).
    std::optional<QString> keepAside();

private:
    RunJournal(QString path, int fd, FailureReport report);

    void startWriter(const QString &folder);
    void append(const QByteArray &lines);
    void writeLoop(const QString &folder);
    // False, with the failure reported, when the batch could not be written and synced.
    bool writeAndSync(const QByteArray &batch);

    // The recorder's side (pool thread only, after the header is made).
    void seriesBegins(const SweepId &sweep);
    void readingsArrived(const QVariant &record);
    void figuresArrived(const SweepId &sweep, const QVariant &record);
    void readoutArrived(const QVariant &record);

    QString m_path;
    QDateTime m_started; // of a journal begun here
    int m_fd;
    std::atomic<qint64> m_readings{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_pending;
    bool m_finishing = false;
    std::thread m_writer;
    const FailureReport m_report;
    bool m_failed = false;             // writer's thread
    std::atomic<bool> m_onDisk{false}; // the writer has ended

    qint64 m_lines = 0; // lines made so far, the header's included
    SweepId m_series;
    bool m_seriesWritten = false;
    std::size_t m_written = 0; // readings of the series under way already in the journal
};
