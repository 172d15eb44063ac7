#pragma once

#include "core/SettingsRecord.h"
#include "core/SweepId.h"

#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

// The ways an engine reports while it runs. The Worker binds all but the readout to its signals; a
// light and temperature readout goes only to a tap (a run journal). An engine ignores those it has
// no use for. Called on the engine's (pool) thread, a diode fit on the fit's own.
struct EngineCallbacks
{
    std::function<void(const QString &)> message_callback;
    std::function<void(const QVariant &)> data_callback;
    std::function<void(const SweepId &, const QVariant &)> metric_callback;
    std::function<void(int)> switch_callback;
    std::function<void(const SweepId &)> next_callback;
    // A lifetime sweep's curve as it grows (a LifetimeSweep; empty ones blank the curves).
    std::function<void(const SweepId &, const QVariant &)> curve_callback;
    std::function<void(const QVariant &)> readout_callback;
    // A finished sweep's diode fit (a DiodeFitRecord), a little after its figures.
    std::function<void(const SweepId &, const QVariant &)> fit_callback;

    // Each callback of first, then the same one of then: what either has.
    static EngineCallbacks chained(const EngineCallbacks &first, const EngineCallbacks &then);
};

// An engine failure that still hands over what was measured: the worker shows the message as an
// error and then delivers the partial record as the run's result.
class PartialResultError : public std::runtime_error
{
public:
    PartialResultError(const std::string &message, QVariant partial)
        : std::runtime_error(message), m_partial(std::move(partial))
    {}
    const QVariant &partial() const { return m_partial; }

private:
    QVariant m_partial;
};

// The signals of one run. Made on the user-interface thread with its Worker, emitted on the pool
// thread and so delivered queued, in order; it deletes itself (later, on its own thread) once the
// run has emitted `finished`, after the signals and snapshots queued before.
class WorkerSignals : public QObject
{
    Q_OBJECT

public:
    // Any thread. Hands over a snapshot of a growing series for measdata, superseding one offered
    // earlier that has not been delivered yet: a fast engine cannot flood the receiving thread with
    // records nobody would see. seal() keeps the pending one from being superseded; call it before
    // emitting anything else, so every signal keeps its place among the snapshots.
    void offerSnapshot(const QVariant &record);
    void seal();

signals:
    void finished();
    void error(const QString &text);
    void result(const QVariant &value);
    void measdata(const QVariant &record);
    void metrics(const SweepId &sweep, const QVariant &record);
    void message(const QString &text);
    void switch_(int pixel);
    void next_signal(const SweepId &sweep);
    void curve(const SweepId &sweep, const QVariant &record);
    void diodeFit(const SweepId &sweep, const QVariant &record);

private:
    struct Snapshot
    {
        QVariant record;
    };
    void deliver(const std::shared_ptr<Snapshot> &snapshot);

    std::mutex m_mutex;
    std::shared_ptr<Snapshot> m_open; // posted, not yet delivered, and still open to newer records
};

// One engine run on the thread pool: calls func with the settings record and callbacks bound to
// the signals, then emits result or error (error then result for a PartialResultError), and
// finished last, exactly once. Owned and deleted by the pool (autoDelete).
class Worker : public QRunnable
{
public:
    using Function = std::function<QVariant(const SettingsRecord &, const EngineCallbacks &)>;

    Worker(Function func, SettingsRecord settings);

    // Each data record is a snapshot that supersedes the ones before it (a sweep or series so far):
    // deliver only the latest not yet delivered.
    void coalesceData();
    // Callbacks that see every report before the signals do, on the pool thread (a run journal).
    void tap(EngineCallbacks callbacks) { m_tap = std::move(callbacks); }

    WorkerSignals *workerSignals() const { return m_signals; }
    // Starts the run on one of the pool's threads.
    void start(QThreadPool &pool);
    void run() override;

private:
    Function m_func;
    SettingsRecord m_settings;
    EngineCallbacks m_callbacks;
    EngineCallbacks m_tap;
    WorkerSignals *m_signals;
};
