#include "core/Clock.h"

#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

class SteadyClock final : public Clock
{
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    // A sleep ends late by the system's wake-up latency: some 50 us on a virtual machine, a
    // twentieth of the instrument's pause between commands, which a sweep of hundreds of commands
    // pays in full. So sleep until the deadline less the latency seen lately, then yield until the
    // deadline itself: the wait is never shorter, and the processor spins only for as much as the
    // latency varies.
    void sleepUntil(time_point until) override
    {
        using namespace std::chrono;
        constexpr nanoseconds kLongestAllowance = microseconds(200); // a stall must not turn into spinning
#ifdef __linux__
        static thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        (void)precise;
#endif
        static thread_local nanoseconds latency{0};
        const auto wakeAt = until - latency;
        if (steady_clock::now() < wakeAt) {
            std::this_thread::sleep_until(wakeAt);
            const nanoseconds late =
                std::min(duration_cast<nanoseconds>(steady_clock::now() - wakeAt), kLongestAllowance);
            latency = (7 * latency + late) / 8;
        }
        while (steady_clock::now() < until)
            std::this_thread::yield();
    }

    bool waitUntil(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, time_point until,
                   const std::function<bool()> &stopped) override
    {
        return wake.wait_until(lock, until, stopped);
    }
};

} // namespace

Clock &Clock::steady()
{
    static SteadyClock clock;
    return clock;
}
