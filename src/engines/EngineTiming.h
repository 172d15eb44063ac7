#pragma once

#include <chrono>

// The fixed waits the engines keep after instrument commands.
namespace EngineTiming {

constexpr std::chrono::milliseconds kAfterSetting{50};
constexpr std::chrono::milliseconds kAfterReset{100};
constexpr std::chrono::milliseconds kAfterEnable{1000};
constexpr std::chrono::milliseconds kAfterReadoutEnable{100};

} // namespace EngineTiming
