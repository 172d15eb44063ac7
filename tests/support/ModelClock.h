#pragma once

#include "core/Clock.h"

#include <atomic>

// A clock whose time moves only by the waits asked of it: a wait returns at once with the time at
// its end (or later, when another thread has waited further). Engines and the simulated instrument
// sharing one then agree on the model's time, and a test of ageing, drift or timing asserts on
// that time however busy the machine is. A stop noticed by a wait ends it without moving the time
// further. Paced, a wait also takes its time on the steady clock, so that a test can act during a
// run (press Abort, close the window); the model's time still moves by what was waited.
class ModelClock final : public Clock
{
public:
    ModelClock();

    time_point now() const override;
    void sleepUntil(time_point until) override;
    bool waitUntil(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, time_point until,
                   const std::function<bool()> &stopped) override;

    // The seconds the clock has moved since it was made.
    double seconds() const;
    void setPaced(bool paced) { m_paced = paced; }

private:
    void moveTo(time_point until);

    const time_point m_start;
    std::atomic<duration::rep> m_moved{0};
    std::atomic<bool> m_paced{false};
};
