#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Where the engines, the instrument commands' pauses and the simulated instrument read the time
// and wait: the steady clock in the program. A test may give them a clock of its own, whose time
// is the model's and whose waits cost no wall time. Every member may be called from any thread.
class Clock
{
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;
    // Returns at `until` or later.
    virtual void sleepUntil(time_point until) = 0;
    // Returns at `until` or as soon as `stopped` holds after `wake` was notified, whichever is first;
    // `lock` holds the mutex `wake` is used with. Whether `stopped` holds.
    virtual bool waitUntil(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, time_point until,
                           const std::function<bool()> &stopped) = 0;

    void sleepFor(duration wait) { sleepUntil(now() + wait); }
    double secondsSince(time_point start) const { return std::chrono::duration<double>(now() - start).count(); }

    // The program's clock.
    static Clock &steady();
};
