/*
 * Carries multichannel audio between two clocks through a ring of float frames, resampling on the
 * way out. push stores frames and, at intervals, runs a controller that compares the estimated
 * depth with the target and adjusts the ratio; the pop calls step through the ring at that ratio
 * and interpolate. The writer owns the write index and the controller, the reader owns the read
 * index and phase, and they meet through relaxed atomics. A change to the other side's state is
 * posted as a request, which that side takes at the start of its next call. configure comes before
 * any transfer.
 */
#include "src/tracking_fifo.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "src/histogram.h"

namespace pcmbridge {
namespace {

constexpr std::int32_t kMask = 0xFFF;
// Phase and ratio have 28 fraction bits: 2^28 is one input frame.
constexpr std::uint32_t kPhaseMask = 0x0FFFFFFF;
constexpr std::int64_t kControlInterval = 9'999'999;  // ns; a control step needs more than this
// Bit k stands for stats_[k]. The push side updates items 0 to 2 and 8 to 11, the pop side 3 to 7,
// and each side resets only its own.
constexpr std::uint32_t kWriterItems = 0b1111'0000'0111;
constexpr std::uint32_t kReaderItems = 0b0000'1111'1000;
constexpr std::uint32_t kAllItemsMask = kWriterItems | kReaderItems;

inline float load(const std::atomic<float>& slot) { return slot.load(std::memory_order_relaxed); }
inline void store(std::atomic<float>& slot, float v) { slot.store(v, std::memory_order_relaxed); }

// Above 2147352576.0 the sample is held at 0x7FFE0000, a little below full scale; NaN cannot
// arise from integer input but would land on the negative limit rather than be undefined.
inline std::int32_t toSample(float v) {
  if (v > 2147352576.0f) return 0x7FFE0000;
  if (v >= -2147483648.0f) return static_cast<std::int32_t>(v);
  return INT32_MIN;
}

}  // namespace

void TrackingFifo::History::clear() {
  for (auto& r : records) r.store(0, std::memory_order_relaxed);
  position.store(0, std::memory_order_relaxed);
}

// Needs a length above 0, which the callers test, because the position wraps modulo the length.
void TrackingFifo::History::record(std::uint32_t value) {
  const auto next = (position.load(std::memory_order_relaxed) + 1) % length;
  records[next].store(value, std::memory_order_relaxed);
  position.store(next, std::memory_order_relaxed);
}

// The 90th percentile of the records, taken relative to the newest so that the wrap of the
// phase (modulo 2^32) does not split the window.
std::uint32_t TrackingFifo::History::percentile90() const {
  const int n = std::min(length, kMaxHistory);
  const std::uint32_t newest = this->newest();
  std::uint32_t window[kMaxHistory];
  // Puts the newest record at 0x80000000, so older ones compare correctly across the wrap. With
  // newest 0x10, a record of 0xFFFFFFF0 becomes 0x7FFFFFE0, just below it, instead of looking far
  // ahead.
  for (int i = 0; i < n; ++i) window[i] = records[i].load(std::memory_order_relaxed) - newest + 0x80000000u;
  // Of 50 records this picks index 44, the 45th smallest; with fewer than 10 it picks the largest.
  const int k = n - n / 10 - 1;
  std::nth_element(window, window + k, window + n);
  return window[k] - 0x80000000u + newest;
}

TrackingFifo::TrackingFifo(ClockFn clock) : clock_(clock) {
  for (auto& item : stats_) item.setClock(clock);
  writerHistory_.clear();
  readerHistory_.clear();
}

// Replaces the ring and settings that both sides use without a lock, so neither push nor pop may
// run meanwhile. Rates and history lengths are corrected in the caller's own structure as well.
int TrackingFifo::configure(TrackingConfig* config) {
  if (config == nullptr) return 0;
  if ((config->mode & 0xF) > 3 || config->channels < 0) return 0;
  // With an unchanged channel count the audio, indexes and integral carry on through a new
  // configuration.
  if (generation_ == 0 || config->channels != config_.channels) {
    // A FIFO of no channels still keeps one, so that no ring pointer is ever null.
    const auto slots = static_cast<std::size_t>(std::max(config->channels, 1)) * kRingSize;
    ring_.reset(new (std::nothrow) std::atomic<float>[slots]);
    if (!ring_) return 0;
    for (std::size_t i = 0; i < slots; ++i) store(ring_[i], 0.0f);
    writeIndex_.store(0, std::memory_order_relaxed);
    readIndex_.store(0, std::memory_order_relaxed);
    phase_ = 0;
    integral_ = proportional_ = 0;
    meanControlPeriod_ = 0;
  }
  // Written as a negation so that NaN is caught along with zero and negative rates.
  if (!(config->inputRate > 0)) {
    config->inputRate = 1.0f;
    rateFactor_ = 4;
  } else {
    // Input rate x 2^32 / 10^9, so that multiplying by nanoseconds gives samples with 32 fraction
    // bits; 48000 Hz gives 206158.
    rateFactor_ = static_cast<std::int32_t>(config->inputRate * 4.294967);
  }
  if (!(config->outputRate > 0)) config->outputRate = 1.0f;
  const double in = config->inputRate;
  const double out = config->outputRate;
  // Only the deviation from equal rates is scaled and rounded, so equal rates give exactly kUnity.
  nominalRatio_ = static_cast<std::uint32_t>(static_cast<std::int64_t>((in - out) / out * 268435456.0 + 0.5) +
                                             static_cast<std::int64_t>(kUnity));
  ratio_.store(nominalRatio_, std::memory_order_relaxed);
  config->writerHistory = std::clamp(config->writerHistory, 0, kMaxHistory);
  config->readerHistory = std::clamp(config->readerHistory, 0, kMaxHistory);
  writerHistory_.length = config->writerHistory;
  readerHistory_.length = config->readerHistory;
  writerHistory_.clear();
  readerHistory_.clear();
  config_ = *config;
  ++generation_;
  configureStats(Chrono::kMaxBins, 0.01);
  return 1;
}

// The order of the rows must match the item indexes used with stats_. The raw period limits divide
// by the rates, which configure has made positive beforehand.
void TrackingFifo::configureStats(int bins, double periodBound) {
  const double target = config_.targetDepth;
  const struct {
    std::int32_t flags;
    const char* name;
    double low, high;
  } items[kItems] = {
      {1, "PUSH FUNCTION CALL PERIOD (s)", 0, periodBound},
      {1, "PUSH AUDIO RAW PERIOD (s)", 0, 5 / config_.inputRate},
      {1, "EXECUTION TIME OF PUSH (s)", 0, periodBound},
      {1, "POP FUNCTION CALL PERIOD (s)", 0, periodBound},
      {1, "POP AUDIO RAW PERIOD (s)", 0, 5 / config_.outputRate},
      {1, "EXECUTION TIME OF POP (s)", 0, periodBound},
      {5, "TIME BETWEEN UNDERRUNS (s)", 0.001, 1000},
      {7, "UNDER RUN SIZE (samples)", 10, 1000},
      {3, "OFFSET FROM CONFIGURED RATE (ppm)", -200, 200},
      {3, "OBSERVED BUFFER DEPTH (input samples)", 0, 1000},
      {3, "ESTIMATED LATENCY (input samples)", target - 50, target + 50},
      {5, "TRACK CONTROL PERIOD (s)", 0.001, 0.1},
  };
  for (int k = 0; k < kItems; ++k)
    stats_[k].configure(bins, items[k].flags, items[k].name, items[k].low, items[k].high);
}

std::uint32_t TrackingFifo::timeCorrection(std::int64_t elapsed) const {
  // Input samples elapsed in Q20. The product wraps modulo 2^64, which leaves the 32 bits kept
  // after the shift exact.
  const auto product = static_cast<std::uint64_t>(static_cast<std::int64_t>(rateFactor_)) *
                       static_cast<std::uint64_t>(elapsed);
  // At 48000 Hz, 1 ms gives 206158 x 1000000 >> 12 = 50331542, which is about 48 samples x 2^20.
  return static_cast<std::uint32_t>(product >> 12);
}

// Neither waits for the reader nor tests for room; the depth is held by the controller. The
// strides count samples: interleaved stereo uses a frame stride of 2 and a channel stride of 1,
// separate channel buffers a frame stride of 1 and the distance between channels.
void TrackingFifo::push(int count, int frameStride, int channelStride, const std::int32_t* samples,
                        std::int64_t timestamp) {
  count = std::max(count, 0);
  takeWriterRequests();
  const std::int64_t now = clock_();
  stats_[kPushCallPeriod].tick(now);
  stats_[kPushAudioPeriod].tick(now - timestamp, count);
  stats_[kPushExecution].startTimer();

  std::int32_t write = writeIndex_.load(std::memory_order_relaxed);
  if (writerHistory_.length != 0) {
    // The index after this block with 20 fraction bits, so the ring's 4096 frames fill 32 bits and
    // both wrap together. Taking off the samples elapsed since the timestamp removes the delay of
    // the call itself.
    const auto position = static_cast<std::uint32_t>(count + write) << 20;
    writerHistory_.record(position - timeCorrection(now - timestamp));
  }
  if (!(config_.mode & kNoRateControl)) {
    controlStep(now);
    // Read again because a resynchronisation inside the control step may have moved the index.
    write = writeIndex_.load(std::memory_order_relaxed);
  }

  const int channels = config_.channels;
  for (int f = 0; f < count; ++f) {
    const std::int32_t* frame = samples + static_cast<std::ptrdiff_t>(f) * frameStride;
    std::atomic<float>* slot = &ring_[static_cast<std::size_t>(write) * channels];
    for (int c = 0; c < channels; ++c) store(slot[c], static_cast<float>(frame[c * channelStride]));
    write = (write + 1) & kMask;
    // Published frame by frame, after the frame's samples, so the depth seen by the reader grows
    // during a long block.
    writeIndex_.store(write, std::memory_order_relaxed);
  }
  stats_[kPushExecution].tick();
}

// The common body of both pop forms; out receives a sample offset and a float and does the
// conversion. An underrun is only counted, and the full count of frames is still produced.
template <typename Store>
void TrackingFifo::popWith(int count, int frameStride, int channelStride, std::int64_t timestamp, Store out) {
  count = std::max(count, 0);
  takeReaderRequests();
  const std::int64_t now = clock_();
  stats_[kPopCallPeriod].tick(now);
  stats_[kPopAudioPeriod].tick(now - timestamp, count);
  stats_[kPopExecution].startTimer();

  // Loaded after the requests are taken, since these can move the index.
  const std::int32_t read = readIndex_.load(std::memory_order_relaxed);
  if (readerHistory_.length != 0) {
    // Dropping 8 bits brings the 28-bit phase to the 20 fraction bits of the history: half a
    // frame, 0x08000000, becomes 0x80000.
    const auto position = (phase_ >> 8) + (static_cast<std::uint32_t>(read) << 20);
    readerHistory_.record(position - timeCorrection(now - timestamp));
  }
  const std::uint32_t ratio = ratio_.load(std::memory_order_relaxed);
  const auto n = static_cast<std::uint32_t>(count);
  // Input frames this block will use up, worked out in two halves to stay within 32 bits. A ratio
  // of 2^28 and 64 frames from phase 0 give 4096 x 64 >> 12 = 64.
  const std::uint32_t need = (((ratio >> 16) * n) >> 12) + (((ratio & 0xFFFF) * n + phase_) >> 28);
  const int depth = rawDepth();
  // Widened because the depth can be negative, and compared with an unsigned need it would turn
  // into a huge number.
  if (static_cast<std::int64_t>(depth) < need) {
    stats_[kUnderrunInterval].tick(now);
    stats_[kUnderrunSize].add(static_cast<std::int64_t>(need) - depth);
  }
  interpolate(count, frameStride, channelStride, out);
  stats_[kPopExecution].tick();
}

// x[k] is ring position (d - k) of the channel; t the phase as a fraction. The slot the kernel
// uses for the last time is cleared, so a reader that runs into unwritten ring reads silence.
template <typename Store>
void TrackingFifo::interpolate(int count, int frameStride, int channelStride, Store out) {
  const int channels = config_.channels;
  const int mode = config_.mode & 0xF;
  // Loaded once, so a control step during the block takes effect only from the next one.
  const std::uint32_t ratio = ratio_.load(std::memory_order_relaxed);
  std::int32_t d = readIndex_.load(std::memory_order_relaxed);
  std::uint32_t phase = phase_;
  auto at = [&](int k) { return &ring_[static_cast<std::size_t>((d - k) & kMask) * channels]; };

  for (int f = 0; f < count; ++f) {
    const std::ptrdiff_t frame = static_cast<std::ptrdiff_t>(f) * frameStride;
    const float t = static_cast<float>(phase) * (1.0f / 268435456.0f);
    switch (mode) {
      case 0: {
        std::atomic<float>* x0 = at(0);
        for (int c = 0; c < channels; ++c) {
          out(frame + c * channelStride, load(x0[c]));
          store(x0[c], 0.0f);
        }
        break;
      }
      // Linear interpolation from the older x1 at t = 0 towards x0: t = 0.25 gives 0.75 x1 + 0.25
      // x0.
      case 1: {
        std::atomic<float>* x0 = at(0);
        std::atomic<float>* x1 = at(1);
        for (int c = 0; c < channels; ++c) {
          out(frame + c * channelStride, (1 - t) * load(x1[c]) + t * load(x0[c]));
          store(x1[c], 0.0f);
        }
        break;
      }
      // A Catmull-Rom cubic that runs from x2 at t = 0 to x1 at t = 1. The weights add up to 1, so
      // a constant signal passes unchanged; at t = 0.5 they are -0.0625, 0.5625, 0.5625 and
      // -0.0625.
      case 2: {
        const float t2 = t * t, t3 = t2 * t;
        const float c3 = -t / 2 + t2 - t3 / 2;
        const float c2 = 1 - 5 * t2 / 2 + 3 * t3 / 2;
        const float c1 = t / 2 + 2 * t2 - 3 * t3 / 2;
        const float c0 = -t2 / 2 + t3 / 2;
        std::atomic<float>* x0 = at(0);
        std::atomic<float>* x1 = at(1);
        std::atomic<float>* x2 = at(2);
        std::atomic<float>* x3 = at(3);
        for (int c = 0; c < channels; ++c) {
          out(frame + c * channelStride,
                c3 * load(x3[c]) + c2 * load(x2[c]) + c1 * load(x1[c]) + c0 * load(x0[c]));
          store(x3[c], 0.0f);
        }
        break;
      }
      // Mode 3, as configure refuses higher ones: a six-point, fifth-degree kernel from x3 at t =
      // 0 to x2 at t = 1, again with weights adding up to 1. Each larger kernel thus places its
      // output one frame further behind the read index.
      default: {
        const float t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
        const float c5 = t / 9 - t2 / 9 - t3 / 12 + t4 / 9 - t5 / 36;
        const float c4 = -19 * t / 27 + 25 * t2 / 27 + t3 / 12 - 23 * t4 / 54 + 13 * t5 / 108;
        const float c3 = 1 - t / 9 - 59 * t2 / 36 + t3 / 3 + 23 * t4 / 36 - 2 * t5 / 9;
        const float c2 = 17 * t / 18 + 35 * t2 / 36 - 2 * t3 / 3 - 17 * t4 / 36 + 2 * t5 / 9;
        const float c1 = -8 * t / 27 - 19 * t2 / 108 + 5 * t3 / 12 + 19 * t4 / 108 - 13 * t5 / 108;
        const float c0 = t / 18 + t2 / 36 - t3 / 12 - t4 / 36 + t5 / 36;
        std::atomic<float>* x0 = at(0);
        std::atomic<float>* x1 = at(1);
        std::atomic<float>* x2 = at(2);
        std::atomic<float>* x3 = at(3);
        std::atomic<float>* x4 = at(4);
        std::atomic<float>* x5 = at(5);
        for (int c = 0; c < channels; ++c) {
          out(frame + c * channelStride, c5 * load(x5[c]) + c4 * load(x4[c]) + c3 * load(x3[c]) +
                                               c2 * load(x2[c]) + c1 * load(x1[c]) + c0 * load(x0[c]));
          store(x5[c], 0.0f);
        }
        break;
      }
    }
    // The top four bits are whole frames to advance, the rest is the new phase. Ratio 1.5 with
    // phase 0.75 gives 2.25: two frames on and a phase of 0.25.
    const std::uint32_t sum = ratio + phase;
    d = (d + static_cast<std::int32_t>(sum >> 28)) & kMask;
    phase = sum & kPhaseMask;
    phase_ = phase;
    readIndex_.store(d, std::memory_order_relaxed);
  }
}

// The floats keep the scale of the 32-bit samples that went in, so full scale is near 2147483648
// and not 1.0.
void TrackingFifo::popFloat(int count, int frameStride, int channelStride, float* samples, std::int64_t timestamp) {
  popWith(count, frameStride, channelStride, timestamp,
          [samples](std::ptrdiff_t at, float v) { samples[at] = v; });
}

void TrackingFifo::pop(int count, int frameStride, int channelStride, std::int32_t* samples,
                       std::int64_t timestamp) {
  popWith(count, frameStride, channelStride, timestamp,
          [samples](std::ptrdiff_t at, float v) { samples[at] = toSample(v); });
}

int TrackingFifo::rawDepth() const {
  const std::int32_t write = writeIndex_.load(std::memory_order_relaxed);
  const std::int32_t read = readIndex_.load(std::memory_order_relaxed);
  // Maps the wrapped difference to -1024 to 3071, so a reader slightly ahead shows as negative.
  // Write 10 and read 4090 give 16; write 0 and read 100 give -100.
  return ((write - read + 1024) & kMask) - 1024;
}

// With a history length of 0 the bare index serves, without the timestamp correction.
std::uint32_t TrackingFifo::writerPhase() const {
  if (writerHistory_.length == 0) return static_cast<std::uint32_t>(writeIndex_.load(std::memory_order_relaxed)) << 20;
  return writerHistory_.percentile90();
}

std::uint32_t TrackingFifo::readerPhase() const {
  if (readerHistory_.length == 0) return static_cast<std::uint32_t>(readIndex_.load(std::memory_order_relaxed)) << 20;
  return readerHistory_.percentile90();
}

float TrackingFifo::depthEstimate() const {
  const auto difference = static_cast<std::int32_t>(writerPhase() - readerPhase());
  float depth = static_cast<float>(static_cast<double>(difference) * 4096.0 / 4294967296.0);
  // The signed difference covers only -2048 to 2047 frames, so a deep ring appears negative: a
  // depth of 2500 arrives as -1596 and is lifted back by 4096, into the range rawDepth uses.
  if (depth < -1024) depth += 4096;
  if (depth > 3072) depth -= 4096;
  return depth;
}

// Runs on the writer's side. A positive error means the ring is too shallow, which lowers the
// ratio so that the reader uses up input more slowly and the depth recovers.
void TrackingFifo::controlStep(std::int64_t now) {
  Chrono& period = stats_[kControlPeriod];
  // Returns at once unless at least 10 ms have passed, counted in steps of 100 ns, however often
  // push is called.
  if ((now / 100 - period.lastTimeNs() / 100) * 100 <= kControlInterval) return;
  period.tick(now);
  // Halves the old mean and adds half the new interval, with 5e-10 also turning nanoseconds into
  // seconds. Starting from 0, intervals of 10 ms give 0.005, then 0.0075.
  meanControlPeriod_ = 0.5f * meanControlPeriod_ + 5e-10f * static_cast<float>(period.lastIntervalNs());

  const float estimate = depthEstimate();
  float e = static_cast<float>(config_.targetDepth) - estimate;
  if (const float r = static_cast<float>(config_.resyncThreshold); r > 0) {
    if (e > r) {
      // Jumps just far enough to bring the error back to the threshold: target 200, estimate 50
      // and threshold 100 move the writer 50 frames ahead.
      const auto jump = static_cast<std::int32_t>(e - r + 0.5f);
      writeIndex_.store((writeIndex_.load(std::memory_order_relaxed) + jump) & kMask, std::memory_order_relaxed);
    }
    // The read index belongs to the reader, so the jump is added to a total that the next pop
    // takes.
    if (e < -r) readerJump_.fetch_add(static_cast<std::int32_t>(-e - r + 0.5f), std::memory_order_relaxed);
  }
  // Softens small errors so the controller hardly reacts to jitter near the target. With a zone of
  // 4, an error of 2 becomes 0.5, 4 becomes 2 and 10 becomes 8; both branches meet at the zone's
  // edge, so there is no step.
  if (const float zone = config_.softZone; zone > 0) {
    if (e < -zone) {
      e += zone / 2;
    } else if (e > zone) {
      e -= zone / 2;
    } else {
      e = e * std::fabs(e) / (2 * zone);
    }
  }
  proportional_ = config_.proportionalGain * e;
  integral_ += config_.integralGain * e * meanControlPeriod_;
  piSum_ = proportional_ + integral_;
  if (const float slew = config_.slewLimit; slew > 0) {
    // The limit is a change per second scaled to one control period: a slew of 10 over 0.01 s
    // allows 0.1 per step.
    const float limit = slew * meanControlPeriod_;
    rateOffset_ += std::clamp(piSum_ - rateOffset_, -limit, limit);
  } else {
    rateOffset_ = piSum_;
  }
  // The offset is in parts per million of the nominal ratio, not of the last one, so corrections
  // do not pile up. At equal rates 100 ppm takes 26844 off 2^28.
  const auto correction = static_cast<std::int64_t>(rateOffset_ / 1e6 * nominalRatio_ + 0.5);
  ratio_.store(static_cast<std::uint32_t>(static_cast<std::int64_t>(nominalRatio_) - correction),
               std::memory_order_relaxed);

  stats_[kEstimatedLatency].add(static_cast<std::int64_t>(estimate + 0.5f));
  stats_[kObservedDepth].add(rawDepth());
  stats_[kRateOffset].add(static_cast<std::int64_t>(rateOffset_ + 0.5f));
}

// Changes the writer's state, so the reader asks for it through controllerResetAsked_ instead of
// calling it.
void TrackingFifo::resetController() {
  ratio_.store(nominalRatio_, std::memory_order_relaxed);
  integral_ = 0;
  rateOffset_ = 0;
}

void TrackingFifo::moveReaderToTarget() {
  const float e = static_cast<float>(config_.targetDepth) - depthEstimate();
  const auto read = readIndex_.load(std::memory_order_relaxed);
  // With target 200 and estimate 150 the reader steps back 50 frames, which leaves 200 to read.
  readIndex_.store((read - static_cast<std::int32_t>(e + 0.5f)) & kMask, std::memory_order_relaxed);
  const auto lower = static_cast<std::uint32_t>(static_cast<std::int32_t>(e)) << 20;
  // The recorded phases move along with the index; otherwise the estimate would show the old depth
  // until the history had filled again.
  for (int i = 0; i < readerHistory_.length; ++i) {
    auto& r = readerHistory_.records[i];
    r.store(r.load(std::memory_order_relaxed) - lower, std::memory_order_relaxed);
  }
}

// Touches the state of both sides at once, so it needs push and pop at rest; requestRecenter does
// the work while they run.
void TrackingFifo::recenter() {
  resetController();
  moveReaderToTarget();
}

// The reader moves its own index and history first; the writer then restarts the controller from
// the corrected depth, so no control step integrates the error that the move removes.
void TrackingFifo::requestRecenter() { recenterAsked_.store(true, std::memory_order_relaxed); }

void TrackingFifo::resetItems(std::uint32_t mask) {
  for (int k = 0; k < kItems; ++k)
    if (mask & (1u << k)) stats_[k].reset();
}

void TrackingFifo::resetStats(int k) {
  // An index outside the items selects item 0.
  resetItems(k == kAllItems ? kAllItemsMask : 1u << (k >= 0 && k < kItems ? k : 0));
}

void TrackingFifo::requestResetStats(int k) {
  const std::uint32_t mask = k == kAllItems ? kAllItemsMask : 1u << (k >= 0 && k < kItems ? k : 0);
  // Splits the request so each item is cleared by the side that updates it: item 7 waits for the
  // next pop, item 8 for the next push.
  writerResets_.fetch_or(mask & kWriterItems, std::memory_order_relaxed);
  readerResets_.fetch_or(mask & kReaderItems, std::memory_order_relaxed);
}

void TrackingFifo::takeWriterRequests() {
  // The exchange reads and clears in one step, so a request posted at the same moment is kept for
  // the next call and not lost.
  if (const auto mask = writerResets_.exchange(0, std::memory_order_relaxed)) resetItems(mask);
  if (controllerResetAsked_.exchange(false, std::memory_order_relaxed)) resetController();
}

void TrackingFifo::takeReaderRequests() {
  if (const auto mask = readerResets_.exchange(0, std::memory_order_relaxed)) resetItems(mask);
  if (const auto jump = readerJump_.exchange(0, std::memory_order_relaxed)) {
    const auto read = readIndex_.load(std::memory_order_relaxed);
    readIndex_.store((read + jump) & kMask, std::memory_order_relaxed);
  }
  if (recenterAsked_.exchange(false, std::memory_order_relaxed)) {
    moveReaderToTarget();
    // Posted after the move, for the writer to carry out at its next push.
    controllerResetAsked_.store(true, std::memory_order_relaxed);
  }
}

// Meant for a reader at rest: a running pop stores its own copy of the index after each frame and
// would undo the change.
void TrackingFifo::setReadDistance(int samples) {
  readIndex_.store((writeIndex_.load(std::memory_order_relaxed) - samples) & kMask, std::memory_order_relaxed);
}

void TrackingFifo::setRatio(double ratio) {
  // The argument is output rate over input rate: 2 gives 2^27, half an input frame per output
  // frame. It must be above 1/16 for the result to fit 32 bits. With rate control on, the next
  // control step replaces the value.
  ratio_.store(static_cast<std::uint32_t>(268435456.0 / ratio), std::memory_order_relaxed);
}

// Controller terms are printed in thousandths of a ppm. The figures are read one after another, so
// while audio runs they may belong to slightly different moments.
void TrackingFifo::printReportLine(std::FILE* stream) const {
  std::fprintf(stream, "%11.3lf %8.2f %11.9lf %10u %10u %10u %10u %11.0f %11.0f %11.0f %6d %9d %9d\n",
               static_cast<double>(clock_()) * 1e-9, depthEstimate(), currentRatio(), writerHistory_.newest(),
               writerPhase(), readerHistory_.newest(), readerPhase(), proportional_ * 1000.0, integral_ * 1000.0,
               rateOffset_ * 1000.0, rawDepth(), static_cast<int>(stats_[kPushCallPeriod].count()),
               static_cast<int>(stats_[kPopCallPeriod].count()));
}

}  // namespace pcmbridge
