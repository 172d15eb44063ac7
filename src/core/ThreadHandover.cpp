#include "core/ThreadHandover.h"

#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#include <QtCore/qnamespace.h>

#include <sanitizer/tsan_interface.h>
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
// One mark for every hand-over: as if Qt's queues shared one lock.
char handedOver;

bool takeOverForEvent(void **)
{
    __tsan_acquire(&handedOver);
    return false; // the event goes on to its receiver
}

// Every event Qt delivers, on any thread, takes over what was handed over before.
const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, takeOverForEvent);
#endif

class HandedOverTask : public QRunnable
{
public:
    explicit HandedOverTask(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override
    {
        ThreadHandover::takeOver();
        m_work();
        ThreadHandover::handOver();
    }

private:
    std::function<void()> m_work;
};

} // namespace

void ThreadHandover::handOver()
{
#if defined(__SANITIZE_THREAD__)
    (void)registered;
    __tsan_release(&handedOver);
#endif
}

void ThreadHandover::takeOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&handedOver);
#endif
}

void ThreadHandover::start(QThreadPool &pool, std::function<void()> work)
{
    auto *task = new HandedOverTask(std::move(work));
    handOver();
    pool.start(task);
}
