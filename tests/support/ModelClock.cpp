/*
 * Holds the model's time as an atomic offset from a fixed start: now() adds the two, and both
 * waits end in moveTo(). Threads sharing a clock therefore need no lock for the time itself.
 */
#include "ModelClock.h"

#include <algorithm>
#include <thread>

ModelClock::ModelClock() : m_start(std::chrono::steady_clock::now()) {}

Clock::time_point ModelClock::now() const { return m_start + duration(m_moved.load()); }

void ModelClock::moveTo(time_point until)
{
    const duration::rep target = (until - m_start).count();
    duration::rep moved = m_moved.load();
    // Time only goes forward. A failed exchange reloads moved, so the loop also ends once another
    // thread has got at least as far: with moved at 5 and a target of 3 nothing is written.
    while (moved < target && !m_moved.compare_exchange_weak(moved, target)) {
    }
}

void ModelClock::sleepUntil(time_point until)
{
    if (m_paced && until > now())
        std::this_thread::sleep_for(until - now());
    moveTo(until);
}

bool ModelClock::waitUntil(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, time_point until,
                           const std::function<bool()> &stopped)
{
    if (stopped())
        return true;
    if (m_paced && until > now()) {
        const auto waitedFrom = std::chrono::steady_clock::now();
        if (wake.wait_for(lock, until - now(), stopped)) {
            // A stop part-way moves the time by the wall time waited, capped at until.
            moveTo(std::min(until, now() + (std::chrono::steady_clock::now() - waitedFrom)));
            return true;
        }
    }
    moveTo(until);
    return stopped();
}

double ModelClock::seconds() const { return std::chrono::duration<double>(duration(m_moved.load())).count(); }
