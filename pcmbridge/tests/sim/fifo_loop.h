#pragma once

// A writer and a reader with their own rates, block sizes and scheduling jitter, driving one
// TrackingFifo on a simulated clock: the closed loop of the bridge without devices or threads.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "src/tracking_fifo.h"

namespace pcmbridge::sim {

// The simulated time of this thread, in ns; the FIFOs of a loop read it as their clock.
std::int64_t now();
void setNow(std::int64_t ns);

struct Side {
  double rate = 48000;  // frames per second
  int block = 144;      // frames per call
  double jitterNs = 0;  // each call lands up to this much before or after its ideal time
};

// The bridge's own configuration of a FIFO.
TrackingConfig bridgeConfig(int channels, int target = 144);

struct LoopSetup {
  TrackingConfig config = bridgeConfig(2);
  Side writer;
  Side reader;
  std::uint32_t seed = 1;
  // Sample of frame n, channel c that the writer pushes; none pushes silence.
  std::function<std::int32_t(std::int64_t n, int c)> signal;
};

class FifoLoop {
 public:
  explicit FifoLoop(LoopSetup setup);

  TrackingFifo& fifo() { return fifo_; }
  // Seconds of simulated time since the loop began.
  double elapsed() const;
  // Runs both sides until `seconds` after the loop began; afterPop sees each popped block.
  void runUntil(double seconds, const std::function<void(const std::int32_t* frames, int count)>& afterPop = {});
  std::int64_t underruns() const { return fifo_.stat(TrackingFifo::kUnderrunInterval).count(); }

 private:
  std::int64_t nextTime(const Side& side, std::int64_t calls);

  static constexpr std::int64_t kStartNs = 1'000'000'000;
  LoopSetup setup_;
  TrackingFifo fifo_;
  std::mt19937 random_;
  std::int64_t pushes_ = 0;
  std::int64_t pops_ = 0;
  std::int64_t nextPush_ = 0;
  std::int64_t nextPop_ = 0;
  std::int64_t framesWritten_ = 0;
  std::vector<std::int32_t> writeBlock_;
  std::vector<std::int32_t> readBlock_;
};

// The p-th percentile (0 to 100) of values, by nearest rank.
double percentile(std::vector<double> values, double p);

}  // namespace pcmbridge::sim
