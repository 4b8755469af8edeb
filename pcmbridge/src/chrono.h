#pragma once

#include <atomic>
#include <cstdint>

#include "src/clock.h"

namespace pcmbridge {

class Histogram;

// A fixed-size statistics item: it times events (each tick bins the interval since the one before)
// or collects values (add), into up to 101 linear or logarithmic bins with a dithered bin choice.
// Internal units: times in 100 ns, raw values as they are, logarithmic quantities as log codes.
// One task writes an item; other tasks may read its count.
class Chrono {
 public:
  static constexpr int kMaxBins = 101;
  static constexpr std::int32_t kTime = 1;         // carried into the histogram conversion
  static constexpr std::int32_t kRaw = 2;          // values are not scaled from seconds
  static constexpr std::int32_t kLogarithmic = 4;  // bins are spaced by log code

  Chrono();
  Chrono(const Chrono&) = delete;
  Chrono& operator=(const Chrono&) = delete;

  void setClock(ClockFn clock) { clock_ = clock; }

  // A null name keeps the current one on a configured item. Always 1.
  int configure(int bins, std::int32_t flags, const char* name, double minimum, double maximum);
  void reset();
  // t in ns, or 0 for now; n divides the interval (the frames of an audio period) and weights the bin.
  void tick(std::int64_t t = 0, int n = 1);
  void add(std::int64_t value, int n = 1);
  // The next tick then measures the time since this call.
  void startTimer() { lastTime_ = nowTicks(); }

  std::int64_t count() const { return count_.load(std::memory_order_relaxed); }
  std::int32_t generation() const { return generation_.load(std::memory_order_relaxed); }
  std::int64_t lastIntervalNs() const { return lastInterval_ * 100; }
  std::int64_t sinceLastNs() const { return (nowTicks() - lastTime_) * 100; }
  std::int64_t firstTimeNs() const { return firstTime_ * 100; }
  std::int64_t lastTimeNs() const { return lastTime_ * 100; }
  double firstTimeSeconds() const { return firstTime_ * 1e-7; }
  double lastTimeSeconds() const { return lastTime_ * 1e-7; }
  std::int64_t meanPeriodNs() const;

  const char* name() const { return name_; }
  std::int32_t flags() const { return flags_; }
  std::int64_t binOrigin() const { return binOrigin_; }
  std::uint32_t binWidth() const { return binWidth_; }
  int binCount() const { return binCount_; }
  std::int32_t bin(int i) const { return bins_[i]; }

  void toHistogram(Histogram& histogram) const;

 private:
  std::int64_t nowTicks() const { return clock_() / 100; }
  std::uint32_t advance() { return random_ = random_ * 1664525u + 1013904223u; }
  void binValue(std::int64_t value, int n);
  double scale() const { return (flags_ & kRaw) ? 1.0 : 1e7; }

  ClockFn clock_;
  char name_[64];
  std::int32_t flags_ = 0;
  std::atomic<std::int32_t> generation_{0};  // read by the bridge's monitor
  std::atomic<std::int64_t> count_{0};
  std::int64_t firstTime_ = 0;
  std::int64_t lastTime_ = 0;
  std::int64_t lastInterval_ = 0;
  std::int64_t binOrigin_ = 0;
  std::uint32_t binWidth_ = 1;
  std::int32_t binCount_ = 0;
  std::int32_t bins_[kMaxBins] = {};
  std::uint32_t random_ = 0;
};

}  // namespace pcmbridge
