/*
 * Runs a derived class's run() on one thread and ends it by a byte written to a pipe, with a
 * helper for complete writes.
 */
#include "ServiceThread.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

namespace sim {

ServiceThread::ServiceThread()
{
    if (pipe(m_wake) != 0)
        throw std::runtime_error("cannot make a pipe");
}

ServiceThread::~ServiceThread()
{
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void ServiceThread::start()
{
    m_thread = std::thread([this] { run(m_wake[0]); });
}

void ServiceThread::stop()
{
    // Nothing to do when start() never ran or the thread was already joined.
    if (!m_thread.joinable())
        return;
    const char wake = 'x';
    (void)!::write(m_wake[1], &wake, 1);
    m_thread.join();
}

bool writeAll(int fd, const char *data, long size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A short write of 3 out of 10 bytes leaves 7 to send from data + 3.
        data += written;
        size -= written;
    }
    return true;
}

} // namespace sim
