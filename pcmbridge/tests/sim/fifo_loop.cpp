/*
 * Runs writer and reader as two series of timed calls: the loop picks the one due first, moves the
 * clock to its time, makes the call and works out when that side is due again. Time moves only
 * through setNow, so a run depends on its setup and seed, not on the machine's speed. Loops on one
 * thread share the clock, and creating a FifoLoop sets it back to the start.
 */
#include "tests/sim/fifo_loop.h"

#include <algorithm>
#include <cmath>

namespace pcmbridge::sim {
namespace {

thread_local std::int64_t simulatedNs = 0;

}  // namespace

std::int64_t now() { return simulatedNs; }
void setNow(std::int64_t ns) { simulatedNs = ns; }

TrackingConfig bridgeConfig(int channels, int target) {
  TrackingConfig c;
  c.channels = channels;
  c.mode = 3;
  c.inputRate = 48000;
  c.outputRate = 48000;
  c.writerHistory = 200;
  c.readerHistory = 200;
  c.targetDepth = target;
  c.resyncThreshold = 0;
  c.proportionalGain = 40;
  c.integralGain = 2;
  c.softZone = 20;
  c.slewLimit = 0;
  return c;
}

// setup_ is declared before random_, so the seed is read from the member after the parameter has
// been moved into it.
FifoLoop::FifoLoop(LoopSetup setup) : setup_(std::move(setup)), fifo_(&now), random_(setup_.seed) {
  setNow(kStartNs);
  fifo_.configure(&setup_.config);
  const int channels = setup_.config.channels;
  writeBlock_.resize(static_cast<std::size_t>(setup_.writer.block) * std::max(channels, 1));
  readBlock_.resize(static_cast<std::size_t>(setup_.reader.block) * std::max(channels, 1));
  nextPush_ = nextTime(setup_.writer, 0);
  nextPop_ = nextTime(setup_.reader, 0);
}

double FifoLoop::elapsed() const { return (now() - kStartNs) * 1e-9; }

std::int64_t FifoLoop::nextTime(const Side& side, std::int64_t calls) {
  // Counting from the start instead of from the last call keeps jitter from adding up: call 1 of
  // 144 frames at 48000 is due at 3 ms, give or take its own jitter.
  const double ideal = kStartNs + calls * side.block * 1e9 / side.rate;
  double jitter = 0;
  if (side.jitterNs > 0) jitter = std::uniform_real_distribution<double>(-side.jitterNs, side.jitterNs)(random_);
  return std::max<std::int64_t>(static_cast<std::int64_t>(ideal + jitter), kStartNs);
}

void FifoLoop::runUntil(double seconds, const std::function<void(const std::int32_t*, int)>& afterPop) {
  const auto end = kStartNs + static_cast<std::int64_t>(seconds * 1e9);
  const int channels = setup_.config.channels;
  while (std::min(nextPush_, nextPop_) <= end) {
    // On a tie the writer goes first, so without jitter a block is stored before the first pop
    // asks for it.
    if (nextPush_ <= nextPop_) {
      // A late call never runs before the one before it.
      setNow(std::max(nextPush_, now()));
      const int block = setup_.writer.block;
      if (setup_.signal) {
        for (int f = 0; f < block; ++f)
          for (int c = 0; c < channels; ++c) writeBlock_[f * channels + c] = setup_.signal(framesWritten_ + f, c);
      }
      fifo_.push(block, channels, 1, writeBlock_.data(), 0);
      framesWritten_ += block;
      nextPush_ = nextTime(setup_.writer, ++pushes_);
    } else {
      setNow(std::max(nextPop_, now()));
      const int block = setup_.reader.block;
      fifo_.pop(block, channels, 1, readBlock_.data(), 0);
      if (afterPop) afterPop(readBlock_.data(), block);
      nextPop_ = nextTime(setup_.reader, ++pops_);
    }
  }
  setNow(std::max(now(), end));
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  // For p = 50 and four values the rank is 2, the second smallest; p = 0 gives rank 0, which is
  // raised to 1, the smallest.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * values.size()));
  const auto k = std::clamp<std::size_t>(rank, 1, values.size()) - 1;
  std::nth_element(values.begin(), values.begin() + k, values.end());
  return values[k];
}

}  // namespace pcmbridge::sim
