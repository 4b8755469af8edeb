#pragma once

#include <cstdint>

namespace pcmbridge {

// A time source in nanoseconds. A plain function pointer, so the realtime paths pay one indirect
// call and no virtual dispatch; tests pass a simulated clock.
using ClockFn = std::int64_t (*)();

// CLOCK_MONOTONIC_RAW in nanoseconds, cut to 100 ns: the raw clock is not slewed by time
// synchronisation, so the rates measured against it are the hardware's own.
std::int64_t monotonicRawNs();

// The same clock at its full resolution, for the engine tasks' log lines.
std::int64_t monotonicNs();
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
void sleepMs(int ms);

}  // namespace pcmbridge
