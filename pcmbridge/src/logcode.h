#pragma once

#include <array>
#include <cstdint>

namespace pcmbridge {

// log2(v) x 2^24 as an integer, from a 257-entry table of the mantissa: the statistics items bin
// logarithmic quantities with it, without a floating-point logarithm on the realtime paths.
// v <= 0 gives 0.
std::int64_t logCode(std::int64_t v);

// The table: entry m is the nearest integer to log2(1 + m/256) x 2^24.
const std::array<std::int32_t, 257>& logCodeTable();

}  // namespace pcmbridge
