/*
 * Runs an engine function on a pool thread and turns its callbacks into queued Qt signals. Data
 * records can be merged on the way: offerSnapshot replaces the record of a delivery still waiting,
 * and seal closes that delivery to newer records so that other signals keep their place. The pool
 * thread and the receiving thread share the open snapshot under one mutex. tap and coalesceData
 * have to be called before start, because run combines the callbacks as it begins.
 */
#include "engines/ThreadWorker.h"

#include "core/Log.h"
#include "core/ThreadHandover.h"

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>
#include <sstream>

namespace {

void writeTrace(const std::exception &error)
{
    rootLog().error(QStringLiteral("Measurement failed: ") + QString::fromUtf8(error.what()));
    // Where it was thrown is for whoever debugs the program, not for the operator's log.
    if (Log::enabled(LogLevel::Debug)) {
        std::ostringstream trace;
        trace << boost::stacktrace::stacktrace();
        rootLog().debug(QStringLiteral("Thrown at:\n") + QString::fromStdString(trace.str()).trimmed());
    }
}

template<typename... Args>
std::function<void(Args...)> both(const std::function<void(Args...)> &first, const std::function<void(Args...)> &then)
{
    // When both are empty the result is empty too, so an engine can still test whether a callback
    // is there.
    if (!first)
        return then;
    if (!then)
        return first;
    return [first, then](Args... args) {
        first(args...);
        then(args...);
    };
}

} // namespace

EngineCallbacks EngineCallbacks::chained(const EngineCallbacks &first, const EngineCallbacks &then)
{
    return {both(first.message_callback, then.message_callback), both(first.data_callback, then.data_callback),
            both(first.metric_callback, then.metric_callback),   both(first.switch_callback, then.switch_callback),
            both(first.next_callback, then.next_callback),       both(first.curve_callback, then.curve_callback),
            both(first.readout_callback, then.readout_callback), both(first.fit_callback, then.fit_callback)};
}

void WorkerSignals::offerSnapshot(const QVariant &record)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The delivery already posted will pick up the newer record, so nothing more is queued.
    // Records A, B and C offered before it runs arrive as C alone; with a seal after B, both B and
    // C arrive.
    if (m_open) {
        m_open->record = record;
        return;
    }
    m_open = std::make_shared<Snapshot>(Snapshot{record});
    ThreadHandover::handOver();
    QMetaObject::invokeMethod(
        this, [this, snapshot = m_open] { deliver(snapshot); }, Qt::QueuedConnection);
}

void WorkerSignals::seal()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open.reset();
    }
    ThreadHandover::handOver(); // a signal to the receiving thread follows
}

void WorkerSignals::deliver(const std::shared_ptr<Snapshot> &snapshot)
{
    QVariant record;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // After a seal a newer snapshot may be open by now. Resetting without this comparison
        // would close that one early.
        if (m_open == snapshot)
            m_open.reset();
        record = snapshot->record;
    }
    // Emitted with the mutex released: a directly connected slot that offered a snapshot would
    // otherwise deadlock, and the engine would wait for slow slots.
    emit measdata(record);
}

Worker::Worker(Function func, SettingsRecord settings)
    : m_func(std::move(func)), m_settings(std::move(settings)), m_signals(new WorkerSignals)
{
    qRegisterMetaType<SweepId>(); // the signals cross threads queued
    // The callbacks capture the signals object and not the Worker, which the pool deletes once run
    // returns.
    WorkerSignals *s = m_signals;
    m_callbacks.message_callback = [s](const QString &text) {
        s->seal();
        emit s->message(text);
    };
    // No seal is needed here, as this binding sends each record as a signal of its own;
    // coalesceData replaces it when snapshots are wanted.
    m_callbacks.data_callback = [s](const QVariant &record) {
        ThreadHandover::handOver();
        emit s->measdata(record);
    };
    m_callbacks.metric_callback = [s](const SweepId &sweep, const QVariant &record) {
        s->seal();
        emit s->metrics(sweep, record);
    };
    m_callbacks.switch_callback = [s](int pixel) {
        s->seal();
        emit s->switch_(pixel);
    };
    m_callbacks.next_callback = [s](const SweepId &sweep) {
        s->seal();
        emit s->next_signal(sweep);
    };
    m_callbacks.curve_callback = [s](const SweepId &sweep, const QVariant &record) {
        s->seal();
        emit s->curve(sweep, record);
    };
    m_callbacks.fit_callback = [s](const SweepId &sweep, const QVariant &record) {
        s->seal();
        emit s->diodeFit(sweep, record);
    };
}

void Worker::coalesceData()
{
    WorkerSignals *s = m_signals;
    m_callbacks.data_callback = [s](const QVariant &record) { s->offerSnapshot(record); };
}

void Worker::start(QThreadPool &pool)
{
    ThreadHandover::handOver();
    pool.start(this);
}

void Worker::run()
{
    ThreadHandover::takeOver();
    try {
        // The tap comes first in the chain, so it has seen a report before the matching signal is
        // emitted.
        const QVariant value = m_func(m_settings, EngineCallbacks::chained(m_tap, m_callbacks));
        // Closes the last snapshot, whose delivery is already queued, so the receiver gets it
        // before the result.
        m_signals->seal();
        emit m_signals->result(value);
    } catch (const PartialResultError &error) {
        writeTrace(error);
        m_signals->seal();
        emit m_signals->error(QString::fromUtf8(error.what()));
        emit m_signals->result(error.partial());
    } catch (const std::exception &error) {
        writeTrace(error);
        m_signals->seal();
        emit m_signals->error(QString::fromUtf8(error.what()));
    }
    m_signals->seal();
    emit m_signals->finished();
    // Deleted once the snapshots posted to it are through: a deletion posted from here could be
    // carried out before them (a wait that deletes what is due first) and drop a run's last curves.
    WorkerSignals *s = m_signals;
    QMetaObject::invokeMethod(
        s, [s] { s->deleteLater(); }, Qt::QueuedConnection);
}
