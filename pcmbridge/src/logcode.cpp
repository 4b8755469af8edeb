/*
 * Computes a fixed-point binary logarithm by shifting the value to a 10-bit mantissa and looking
 * up its fraction in a table built at start-up.
 */
#include "src/logcode.h"

#include <cmath>

namespace pcmbridge {
namespace {

std::array<std::int32_t, 257> makeTable() {
  std::array<std::int32_t, 257> table{};
  for (int m = 0; m <= 256; ++m)
    table[m] = static_cast<std::int32_t>(std::lround(std::log2(1.0 + m / 256.0) * 16777216.0));
  return table;
}

const std::array<std::int32_t, 257> kTable = makeTable();

}  // namespace

const std::array<std::int32_t, 257>& logCodeTable() { return kTable; }

// For 1000 no shift is needed: the exponent is 9, the low bits 488 round to entry 244, and the
// result is about 9.9658 x 2^24.
std::int64_t logCode(std::int64_t v) {
  if (v <= 0) return 0;
  auto u = static_cast<std::uint64_t>(v);
  std::int64_t exponent = 9;
  while (u < 512) {
    u <<= 1;
    --exponent;
  }
  while (u > 1023) {
    u >>= 1;
    ++exponent;
  }
  // Rounding 511 up gives 256, hence the 257th entry.
  const auto m = ((u & 511) + 1) >> 1;
  return (exponent << 24) + kTable[m];
}

}  // namespace pcmbridge
