#include "ModelClock.h"

ModelClock::ModelClock() : m_start(std::chrono::steady_clock::now()) {}

Clock::time_point ModelClock::now() const { return m_start + duration(m_moved.load()); }

void ModelClock::sleepUntil(time_point until)
{
    const duration::rep target = (until - m_start).count();
    duration::rep moved = m_moved.load();
    while (moved < target && !m_moved.compare_exchange_weak(moved, target)) {
    }
}

bool ModelClock::waitUntil(std::condition_variable &, std::unique_lock<std::mutex> &, time_point until,
                           const std::function<bool()> &stopped)
{
    if (stopped())
        return true;
    sleepUntil(until);
    return stopped();
}

double ModelClock::seconds() const { return std::chrono::duration<double>(duration(m_moved.load())).count(); }
