#pragma once

#include <QRunnable>

#include <functional>

class QThreadPool;

// Where work crosses threads through Qt, marked for ThreadSanitizer (scripts/tsan). Qt hands a
// pool's task or a queued call over under its own locks, which the tool cannot see (Qt is not
// built with it), and would report the task's or the call's data as raced. A hand-over here is
// taken over by every event Qt delivers afterwards and by the task it starts; in other builds
// these are nothing. Any thread.
namespace ThreadHandover {

// After writing what goes to another thread and before handing it over: a queued call, a signal
// to a receiver on another thread, a task started on a pool, a task's end that a waiter reads.
void handOver();
// Before reading what was handed over, where Qt delivers no event: a pool task's start, the
// return from waiting for a pool's tasks.
void takeOver();

// Runs work on one of the pool's threads, marked as handed over.
void start(QThreadPool &pool, std::function<void()> work);

} // namespace ThreadHandover
