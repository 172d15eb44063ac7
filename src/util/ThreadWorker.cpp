/*
 * Runs a measurement function and reports through a WorkerSignals object: the constructor wraps
 * its signals in callbacks, and run() hands those to the function. A handled run ends with
 * finished, preceded by result on success, by error on failure, or by error and then result when a
 * PartialResultError carries data. The signals object is deleted afterwards, so a Worker serves
 * one run.
 */
#include "util/ThreadWorker.h"

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>

#include <iostream>
#include <sstream>

namespace {

void writeTrace(const std::exception &error)
{
    // Assembled first and written in one go, so output from other threads is less likely to land
    // inside a report.
    std::ostringstream report;
    report << "Measurement failed: " << error.what() << '\n' << boost::stacktrace::stacktrace();
    std::cerr << report.str() << std::flush;
}

} // namespace

Worker::Worker(Function func, SettingsRecord settings)
    : m_func(std::move(func)), m_settings(std::move(settings)), m_signals(new WorkerSignals)
{
    WorkerSignals *s = m_signals;
    m_callbacks.message_callback = [s](const QString &text) { emit s->message(text); };
    m_callbacks.data_callback = [s](const QVariant &record) { emit s->measdata(record); };
    m_callbacks.metric_callback = [s](const QString &pixel, const QVariant &record) { emit s->metrics(pixel, record); };
    m_callbacks.switch_callback = [s](int pixel) { emit s->switch_(pixel); };
    m_callbacks.next_callback = [s](const QString &pixel) { emit s->next_signal(pixel); };
}

void Worker::run()
{
    try {
        const QVariant value = m_func(m_settings, m_callbacks);
        emit m_signals->result(value);
    } catch (const PartialResultError &error) {
        writeTrace(error);
        emit m_signals->error(QString::fromUtf8(error.what()));
        emit m_signals->result(error.partial());
    } catch (const std::exception &error) {
        writeTrace(error);
        emit m_signals->error(QString::fromUtf8(error.what()));
    }
    emit m_signals->finished();
    // Deletion waits for the event loop of the thread that owns the object. The callbacks hold
    // this same pointer and must not be called after that.
    m_signals->deleteLater();
}
