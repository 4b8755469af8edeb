#pragma once
// The FIFO's own cost: a push and a pop of one 144-frame period in the bridge's configuration, ns
// per period, the best of three runs of `periods`.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "src/tracking_fifo.h"
#include "tests/sim/fifo_loop.h"

namespace pcmbridge::bench {

inline constexpr int kFrames = 144;
inline constexpr double kPeriodsPerSecond = 48000.0 / kFrames;
inline constexpr int kFifos = 2;

inline double periodCost(int channels, int periods) {
  TrackingFifo fifo;
  auto config = sim::bridgeConfig(channels);
  fifo.configure(&config);
  std::vector<std::int32_t> in(static_cast<std::size_t>(kFrames) * channels);
  std::vector<std::int32_t> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int32_t>(i * 7919);
  fifo.push(kFrames, channels, 1, in.data(), 0);  // one period ahead of the reader
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < periods; ++p) {
      fifo.push(kFrames, channels, 1, in.data(), 0);
      fifo.pop(kFrames, channels, 1, out.data(), 0);
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / periods);
  }
  return best;
}

// Both FIFOs' share of one core at 48 kHz, in percent.
inline double fifoShare(int channels, int periods) {
  return periodCost(channels, periods) * kPeriodsPerSecond * kFifos / 1e9 * 100;
}

}  // namespace pcmbridge::bench
