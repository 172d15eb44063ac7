#pragma once

#include "instrument/Device.h"

#include <chrono>

// The fixed waits the engines keep after instrument commands.
namespace EngineTiming {

constexpr std::chrono::milliseconds kAfterSetting{50};
constexpr std::chrono::milliseconds kAfterReset{100};
constexpr std::chrono::milliseconds kAfterEnable{1000};
constexpr std::chrono::milliseconds kAfterReadoutEnable{100};

// Waits until `wait` has passed since the device's last command left it: the time the channel took
// after the command (a TCP silence window) counts towards the wait, as the time since the last
// exchange counts towards the pause before a command.
inline void settle(const zentrel::Device &device, std::chrono::milliseconds wait)
{
    Clock &clock = device.clock();
    clock.sleepUntil(device.lastWritten().value_or(clock.now()) + wait);
}

} // namespace EngineTiming
