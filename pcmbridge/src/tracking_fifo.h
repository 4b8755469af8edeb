#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "src/chrono.h"
#include "src/clock.h"

namespace pcmbridge {

class Histogram;

struct TrackingConfig {
  std::int32_t channels = 0;
  std::int32_t mode = 0;  // low 4 bits: interpolation 0 to 3; kNoRateControl: fixed ratio
  float inputRate = 0;    // Hz
  float outputRate = 0;   // Hz
  std::int32_t writerHistory = 0;  // phase records kept, at most 500; 0: none
  std::int32_t readerHistory = 0;
  std::int32_t targetDepth = 0;      // input samples
  std::int32_t resyncThreshold = 0;  // depth error beyond which the indexes jump; 0 or less: off
  float proportionalGain = 0;        // ppm per sample of error
  float integralGain = 0;            // ppm per sample-second
  float softZone = 0;                // samples; 0 or less: off
  float slewLimit = 0;               // ppm per second of control period; 0 or less: off
};

// Joins a writer and a reader that run on different clocks. The reader steps through the stored
// input at a fractional rate and interpolates; a PI controller, run from the writer side at most
// every 10 ms, steers the rate so that the depth estimated from the recent phase records of both
// sides settles at the target.
//
// Fixed point: ring positions are 12-bit; the ratio and the reader's phase are Q28 (0x10000000 is
// one input sample per output sample); phase records are Q20 with 12 integer bits, so that they
// wrap with the ring.
//
// One task pushes and one pops, with no lock. The words the other side reads (the indexes, the
// ratio, the phase records and their positions, the ring's samples) are relaxed atomics, read and
// written whole. A third task asks for a recenter or a statistics reset through request*(); each
// side carries out its own half at its next call, so no word has two writers. Nothing is allocated
// after configure.
class TrackingFifo {
 public:
  static constexpr int kRingSize = 4096;
  static constexpr int kMaxHistory = 500;
  static constexpr int kItems = 12;
  static constexpr int kAllItems = 12;
  static constexpr std::int32_t kNoRateControl = 0x10000000;
  static constexpr std::uint32_t kUnity = 0x10000000;

  // Items by number.
  enum Item {
    kPushCallPeriod, kPushAudioPeriod, kPushExecution, kPopCallPeriod, kPopAudioPeriod, kPopExecution,
    kUnderrunInterval, kUnderrunSize, kRateOffset, kObservedDepth, kEstimatedLatency, kControlPeriod,
  };

  explicit TrackingFifo(ClockFn clock = monotonicRawNs);
  TrackingFifo(const TrackingFifo&) = delete;
  TrackingFifo& operator=(const TrackingFifo&) = delete;

  // Applies config and writes back the clamped history lengths and any rate replaced by 1.0. The
  // ring and the indexes stay when the channel count is unchanged. 0 for a missing config, an
  // undefined interpolation mode (4 to 15), a negative channel count or no memory for the ring;
  // the FIFO is then left as it was.
  int configure(TrackingConfig* config);

  // Frame f, channel c is at samples[f * frameStride + c * channelStride]. The timestamp is a
  // monotonic time in ns that the phase record is taken against (0: absolute time).
  void push(int count, int frameStride, int channelStride, const std::int32_t* samples, std::int64_t timestamp);
  void pop(int count, int frameStride, int channelStride, std::int32_t* samples, std::int64_t timestamp);
  void popFloat(int count, int frameStride, int channelStride, float* samples, std::int64_t timestamp);

  float depthEstimate() const;
  int rawDepth() const;
  double currentRatio() const { return 268435456.0 / ratio_.load(std::memory_order_relaxed); }
  const TrackingConfig& config() const { return config_; }
  std::int32_t generation() const { return generation_; }

  // Moves the read index so that the estimated depth meets the target and restarts the controller.
  // Only while neither side runs; a running FIFO takes requestRecenter().
  void recenter();
  void requestRecenter();
  // k: one item; kAllItems: all twelve. resetStats only while neither side runs.
  void resetStats(int k);
  void requestResetStats(int k);

  void setReadDistance(int samples);
  void setRatio(double ratio);

  // Item k, 0 <= k < 12; any other k gives item 0.
  Chrono& stat(int k) { return stats_[k >= 0 && k < kItems ? k : 0]; }
  const Chrono& stat(int k) const { return stats_[k >= 0 && k < kItems ? k : 0]; }
  void configureStats(int bins, double periodBound);
  void statHistogram(int k, Histogram& histogram) const { stat(k).toHistogram(histogram); }
  void printReportLine(std::FILE* stream) const;

  // The controller's state, for the writer's task or a FIFO at rest.
  float proportional() const { return proportional_; }
  float integral() const { return integral_; }
  float rateOffset() const { return rateOffset_; }
  std::uint32_t ratio() const { return ratio_.load(std::memory_order_relaxed); }
  std::uint32_t nominalRatio() const { return nominalRatio_; }
  std::int32_t writeIndex() const { return writeIndex_.load(std::memory_order_relaxed); }
  std::int32_t readIndex() const { return readIndex_.load(std::memory_order_relaxed); }

 private:
  struct History {
    std::atomic<std::uint32_t> records[kMaxHistory];
    std::atomic<std::int32_t> position{0};
    std::int32_t length = 0;
    void clear();
    void record(std::uint32_t value);
    std::uint32_t newest() const { return records[position.load(std::memory_order_relaxed)].load(std::memory_order_relaxed); }
    std::uint32_t percentile90() const;
  };

  std::uint32_t writerPhase() const;
  std::uint32_t readerPhase() const;
  std::uint32_t timeCorrection(std::int64_t elapsed) const;
  void controlStep(std::int64_t now);
  void resetController();
  void moveReaderToTarget();
  void resetItems(std::uint32_t mask);
  void takeWriterRequests();
  void takeReaderRequests();
  template <typename Store>
  void interpolate(int count, int frameStride, int channelStride, Store store);
  template <typename Store>
  void popWith(int count, int frameStride, int channelStride, std::int64_t timestamp, Store store);

  ClockFn clock_;
  TrackingConfig config_{};
  std::int32_t generation_ = 0;
  std::atomic<std::int32_t> writeIndex_{0};
  std::atomic<std::int32_t> readIndex_{0};
  std::uint32_t phase_ = 0;
  std::atomic<std::uint32_t> ratio_{kUnity};
  Chrono stats_[kItems];
  std::int32_t rateFactor_ = 0;
  float integral_ = 0;
  float proportional_ = 0;
  float piSum_ = 0;
  float rateOffset_ = 0;
  std::uint32_t nominalRatio_ = kUnity;
  float meanControlPeriod_ = 0;
  History writerHistory_;
  History readerHistory_;
  std::unique_ptr<std::atomic<float>[]> ring_;

  // Requests from a third task, and the re-sync jump of the read index from the writer's.
  std::atomic<bool> recenterAsked_{false};
  std::atomic<bool> controllerResetAsked_{false};
  std::atomic<std::uint32_t> writerResets_{0};
  std::atomic<std::uint32_t> readerResets_{0};
  std::atomic<std::int32_t> readerJump_{0};
};

}  // namespace pcmbridge
