#pragma once

#include <chrono>
#include <string>

namespace mloader {

// A run's length in hours, minutes and seconds, only the units needed, the seconds with up to nine
// decimals and no trailing zeros: 41.205311s, 1m3.5s, 2h0m1s, 0s.
std::string FormatElapsed(std::chrono::nanoseconds elapsed);

}  // namespace mloader
