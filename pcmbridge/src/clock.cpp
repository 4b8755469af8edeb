#include "src/clock.h"

#include <time.h>

namespace pcmbridge {

std::int64_t monotonicRawNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  const std::int64_t ticks = static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
  return ticks * 100;
}

}  // namespace pcmbridge
