/*
 * Runs one background thread that shuts a socket down once a deadline has passed, while the
 * connection's own thread sets and clears that deadline. Socket, deadline and flags are shared
 * under one mutex; a new deadline or the end of the object wakes the thread.
 */
#include "storage/ConnectionCutter.h"

#include <sys/socket.h>

ConnectionCutter::~ConnectionCutter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    if (m_watcher.joinable())
        m_watcher.join();
}

void ConnectionCutter::attach(int socket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socket = socket;
    if (m_cut) {
        // Cleared so that shutDown acts on this socket; it sets the flag again.
        m_cut = false;
        shutDown();
    }
    if (m_socket >= 0 && !m_watcher.joinable())
        m_watcher = std::thread([this] { watch(); });
}

void ConnectionCutter::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socket = -1;
    m_deadline.reset();
}

void ConnectionCutter::arm(std::chrono::milliseconds bound)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + bound;
    }
    m_wake.notify_one();
}

void ConnectionCutter::disarm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No wake is needed: the watcher wakes at the old time, finds no deadline and waits again.
    m_deadline.reset();
}

void ConnectionCutter::cutNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    shutDown();
}

void ConnectionCutter::shutDown()
{
    if (m_socket >= 0 && !m_cut)
        ::shutdown(m_socket, SHUT_RDWR);
    m_cut = true;
}

void ConnectionCutter::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        // The deadline is read again after a timeout, since it may have been cleared or moved
        // later meanwhile.
        if (!m_deadline) {
            m_wake.wait(lock);
        } else if (m_wake.wait_until(lock, *m_deadline) == std::cv_status::timeout && m_deadline &&
                   std::chrono::steady_clock::now() >= *m_deadline) {
            shutDown();
            m_deadline.reset();
        }
    }
}

CutterArmed::CutterArmed(ConnectionCutter *cutter, std::chrono::milliseconds bound) : m_cutter(cutter)
{
    if (m_cutter)
        m_cutter->arm(bound);
}

CutterArmed::~CutterArmed()
{
    if (m_cutter)
        m_cutter->disarm();
}
