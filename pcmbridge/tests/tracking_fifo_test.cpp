/*
 * Drives a TrackingFifo from a single thread on the simulated clock, so that indexes, ratios and
 * statistics have predictable values. Tests of ring contents and interpolation use fixedRatio,
 * which holds the ratio at its nominal value. Those of the control loop leave it on and advance
 * the clock by hand, since a step happens inside a push once enough time has passed. Within a test
 * the ring outlives a new configuration unless the channel count changes, so the order of calls
 * matters.
 */
#include "src/tracking_fifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "src/histogram.h"
#include "tests/sim/fifo_loop.h"

namespace pcmbridge {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// A FIFO on the simulated clock, with the rate control off unless a test turns it on.
class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::setNow(10'000 * kMs); }

  TrackingConfig fixedRatio(int channels, int mode) {
    TrackingConfig c = sim::bridgeConfig(channels);
    c.mode = mode | TrackingFifo::kNoRateControl;
    return c;
  }
  void configure(TrackingConfig config) {
    config_ = config;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(fifo.configure(&config_), 1);
  }
  void pushValues(const std::vector<std::int32_t>& frames, int channels = 1) {
    fifo.push(static_cast<int>(frames.size()) / channels, channels, 1, frames.data(), 0);
  }
  std::vector<std::int32_t> popFrames(int count, int channels = 1) {
    // The -1 shows up a frame that pop leaves unwritten.
    std::vector<std::int32_t> out(static_cast<std::size_t>(count) * channels, -1);
    fifo.pop(count, channels, 1, out.data(), 0);
    return out;
  }

  TrackingFifo fifo{&sim::now};
  TrackingConfig config_;
};

TEST_F(FifoTest, NominalRatioAndRateFactor) {
  struct Case {
    float in, out;
    std::uint32_t nominal;
    std::int32_t writtenInput;
  };
  // Ratios are fixed point with 2^28 for 1.0. configure writes the rate it used back into the
  // caller's record, so a rate of 0 reads 1 afterwards.
  const Case cases[] = {
      {48000, 48000, 0x10000000u, 48000},
      {48000, 44100, 292174646u, 48000},  // truncate(0.0884354 x 2^28 + 0.5) + 2^28
      {0, 1, 0x10000000u, 1},             // a rate not above 0 becomes 1.0
  };
  for (const auto& c : cases) {
    TrackingConfig config = sim::bridgeConfig(2);
    config.inputRate = c.in;
    config.outputRate = c.out;
    ASSERT_EQ(fifo.configure(&config), 1);
    EXPECT_EQ(fifo.nominalRatio(), c.nominal) << c.in << "/" << c.out;
    EXPECT_EQ(fifo.ratio(), c.nominal);
    EXPECT_EQ(config.inputRate, static_cast<float>(c.writtenInput));
  }
}

TEST_F(FifoTest, ConfigureClampsAndRefuses) {
  TrackingConfig config = sim::bridgeConfig(2);
  config.writerHistory = 800;
  config.readerHistory = -3;
  ASSERT_EQ(fifo.configure(&config), 1);
  EXPECT_EQ(config.writerHistory, 500) << "the caller's record reads the stored length";
  EXPECT_EQ(fifo.config().writerHistory, 500);
  EXPECT_EQ(config.readerHistory, 0);

  EXPECT_EQ(fifo.configure(nullptr), 0);
  for (int mode : {4, 7, 15}) {
    TrackingConfig undefined = sim::bridgeConfig(2);
    undefined.mode = mode;
    EXPECT_EQ(fifo.configure(&undefined), 0) << "mode " << mode;
  }
  TrackingConfig negative = sim::bridgeConfig(-1);
  EXPECT_EQ(fifo.configure(&negative), 0);
  EXPECT_EQ(fifo.generation(), 1) << "a refused configuration leaves the FIFO as it was";
  EXPECT_EQ(fifo.config().channels, 2);
}

TEST_F(FifoTest, ReconfigureKeepsTheRingOnlyForTheSameChannelCount) {
  configure(fixedRatio(1, 0));
  pushValues({11, 12, 13, 14});
  ASSERT_EQ(popFrames(1), std::vector<std::int32_t>{11});

  // Same channel count: the three unread frames survive and the indexes stay at 4 and 1. Going to
  // two channels below restarts both at 0 with a silent ring, and 21 to 24 are gone.
  configure(fixedRatio(1, 0));
  EXPECT_EQ(fifo.writeIndex(), 4);
  EXPECT_EQ(fifo.readIndex(), 1);
  EXPECT_EQ(popFrames(3), (std::vector<std::int32_t>{12, 13, 14}));

  pushValues({21, 22, 23, 24});
  configure(fixedRatio(2, 0));
  EXPECT_EQ(fifo.writeIndex(), 0);
  EXPECT_EQ(fifo.readIndex(), 0);
  EXPECT_EQ(popFrames(2, 2), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

// With the ratio at 1 the phase stays 0: each mode outputs its left tap x[m] unchanged, and
// clears the slot it uses last, x[k].
TEST_F(FifoTest, KernelsAtPhaseZeroAndTheSlotsTheyClear) {
  struct Case {
    int mode;
    int tap;      // x[tap] comes out
    int cleared;  // x[cleared] is set to 0 after use
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 3}, {3, 3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    configure(fixedRatio(1, c.mode));
    std::vector<std::int32_t> ramp(20);
    for (int i = 0; i < 20; ++i) ramp[i] = 100 + i;
    pushValues(ramp);
    fifo.setReadDistance(10);  // read index 10: x[k] is ring position 10 - k
    const auto out = popFrames(6);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(out[f], 100 + 10 + f - c.tap) << f;

    fifo.setReadDistance(10);
    const auto again = popFrames(6);
    for (int f = 0; f < 6; ++f) {
      // The first pass cleared ring positions 10 - cleared to 15 - cleared. For mode 3 these are 5
      // to 10, and the second pass reads 7 to 12, so frames 0 to 3 are 0 and the last two read 111
      // and 112.
      const bool wasCleared = f - c.tap <= 5 - c.cleared;
      EXPECT_EQ(again[f], wasCleared ? 0 : 100 + 10 + f - c.tap) << f;
    }
  }
}

TEST_F(FifoTest, SixPointCoefficientsSumToOne) {
  configure(fixedRatio(1, 3));
  // A constant input comes out constant only if the weights of the six points sum to 1 at each
  // phase met. The read distance of 1900 covers the 1500 outputs, which use up at most about 1556
  // inputs, so the pop does not run short.
  fifo.push(2000, 1, 1, std::vector<std::int32_t>(2000, 1'000'000).data(), 0);
  fifo.setRatio(1 / 1.0370370);  // steps through many phases
  fifo.setReadDistance(1900);
  std::vector<float> out(1500);
  fifo.popFloat(1500, 1, 1, out.data(), 0);
  for (int f = 6; f < 1500; ++f) ASSERT_NEAR(out[f], 1'000'000.0f, 0.5f) << f;
}

TEST_F(FifoTest, SamplesAreHeldInsideTheInt32Range) {
  struct Case {
    std::int32_t in;
    std::int32_t out;
  };
  // The upper limit 0x7FFE0000 is 2147352576, or 2^31 - 2^17. Floats of this size are 128 apart,
  // so 2147352448 is the next one below the limit and comes out unchanged. INT32_MIN is exact as a
  // float and needs no limit.
  const Case cases[] = {
      {INT32_MAX, 0x7FFE0000},   // becomes 2^31 as a float
      {2147483520, 0x7FFE0000},  // 2^31 - 128, between 2147352576 and 2^31
      {2147418112, 0x7FFE0000},
      {2147352576, 0x7FFE0000},
      {2147352448, 2147352448},
      {INT32_MIN, INT32_MIN},
      {-5, -5},
      {0, 0},
  };
  configure(fixedRatio(1, 0));
  for (const auto& c : cases) {
    pushValues({c.in});
    EXPECT_EQ(popFrames(1)[0], c.out) << c.in;
  }
}

TEST_F(FifoTest, UnderrunIsCountedOncePerPopWithItsShortfall) {
  configure(fixedRatio(1, 3));
  pushValues(std::vector<std::int32_t>(10, 7));
  popFrames(144);
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 1);
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunSize).count(), 1);
  Histogram size;
  fifo.statHistogram(TrackingFifo::kUnderrunSize, size);
  EXPECT_NEAR(size.mode(), 134, 134 * 0.05) << "144 needed, 10 stored";

  pushValues(std::vector<std::int32_t>(300, 7));
  popFrames(100);  // 10 + 300 - 144 stored: enough
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 1);
  // 66 frames remain after the pop of 100, short of 144, so this is the second underrun.
  popFrames(144);
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 2);
}

TEST_F(FifoTest, ARampComesOutDelayedAtRatioOne) {
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    configure(fixedRatio(2, mode));
    // Starts the reader level with the writer; equal pushes and pops then give each pop just the
    // block it needs. The second pass reuses the ring, since the channel count stays at 2.
    fifo.setReadDistance(0);
    std::int64_t n = 0;
    std::int64_t checked = 0;
    for (int block = 0; block < 60; ++block) {
      std::vector<std::int32_t> frames(288);
      for (int f = 0; f < 144; ++f) {
        frames[2 * f] = static_cast<std::int32_t>(block * 144 + f);
        frames[2 * f + 1] = -static_cast<std::int32_t>(block * 144 + f);
      }
      pushValues(frames, 2);
      const auto out = popFrames(144, 2);
      for (int f = 0; f < 144; ++f, ++n) {
        // At ratio 1 the delay in frames equals the mode: with mode 3, frame 0 comes out at output
        // 3. Earlier outputs read positions before the ramp.
        if (n < mode) continue;
        ASSERT_EQ(out[2 * f], n - mode) << n;
        ASSERT_EQ(out[2 * f + 1], -(n - mode)) << n;
        ++checked;
      }
    }
    EXPECT_EQ(checked, 60 * 144 - mode);
  }
}

TEST_F(FifoTest, ASineResampledAt200PpmFollowsTheIdealSine) {
  TrackingConfig config = fixedRatio(1, 3);
  config.inputRate = 48000 * 1.0002f;
  configure(config);
  const double ratio = fifo.ratio() / 268435456.0;
  ASSERT_NEAR(ratio, 1.0002, 1e-6);
  const double amplitude = 1e8;
  const double cycles = 1000.0 / 48000;  // 1 kHz in input samples
  auto input = [&](double position) { return amplitude * std::sin(2 * std::numbers::pi * cycles * position); };

  std::int64_t written = 0;
  std::int64_t outputs = 0;
  double worst = 0;
  // The reader uses 144 x 1.0002 = 144.03 inputs per period, so pushing 145 puts the writer about
  // 291 ahead after 300 periods and no pop runs short.
  std::vector<std::int32_t> block(145);
  for (int period = 0; period < 300; ++period) {
    for (int f = 0; f < 145; ++f) block[f] = static_cast<std::int32_t>(input(written + f));
    fifo.push(145, 1, 1, block.data(), 0);  // a little ahead of the reader
    written += 145;
    const auto out = popFrames(144);
    for (int f = 0; f < 144; ++f, ++outputs) {
      // Output j sits at input position j x ratio, between x[3] and x[2].
      const double position = static_cast<double>(outputs) * fifo.ratio() / 268435456.0 - 3;
      // Near the start the kernel reaches points before the first sample, where there is no sine
      // to compare with.
      if (position < 3) continue;
      worst = std::max(worst, std::fabs(out[f] - input(position)));
    }
  }
  EXPECT_LT(worst, amplitude * 1e-3);
}

TEST_F(FifoTest, SoftZoneIsContinuousAtItsEdges) {
  // No history: the depth estimate is the distance of the indexes. Kp 1 and Ki 0 make the
  // proportional term the error after the soft zone.
  TrackingConfig config = sim::bridgeConfig(1);
  config.writerHistory = config.readerHistory = 0;
  config.proportionalGain = 1;
  config.integralGain = 0;
  struct Case {
    int depth;
    float proportional;
  };
  // With target 144 and soft zone D = 20, e is 144 - depth. Depth 125 gives 19 x 19 / 40 = 9.025
  // and depth 134 gives 10 x 10 / 40 = 2.5; outside the zone, depth 123 gives 21 - 10 = 11.
  const Case cases[] = {
      {124, 10},      // e = D: D/2 from either formula
      {123, 11},      // e = D + 1: e - D/2
      {125, 9.025f},  // e = D - 1: e|e|/2D
      {164, -10},     // e = -D
      {165, -11},
      {144, 0},
      {134, 2.5f},
  };
  for (const auto& c : cases) {
    configure(config);
    fifo.push(300, 1, 1, std::vector<std::int32_t>(300).data(), 0);
    fifo.setReadDistance(c.depth);
    // Goes past the 10 ms between control steps, so the push that follows runs one. That push
    // carries no frames, hence the null pointer.
    sim::setNow(sim::now() + 11 * kMs);
    fifo.push(0, 1, 1, nullptr, 0);
    EXPECT_FLOAT_EQ(fifo.proportional(), c.proportional) << c.depth;
  }
}

TEST_F(FifoTest, ControlStepWaitsTenMilliseconds) {
  TrackingConfig config = sim::bridgeConfig(1);
  config.writerHistory = config.readerHistory = 0;
  configure(config);
  fifo.push(100, 1, 1, std::vector<std::int32_t>(100).data(), 0);
  EXPECT_EQ(fifo.ratio(), fifo.nominalRatio()) << "no step at configure time";

  sim::setNow(sim::now() + 10 * kMs + 100);
  fifo.push(0, 1, 1, nullptr, 0);
  const auto first = fifo.ratio();
  EXPECT_LT(first, fifo.nominalRatio()) << "the depth is below target: the reader slows down";
  const auto steps = fifo.stat(TrackingFifo::kControlPeriod).count();

  // After 9 ms the 200 frames are stored but the ratio holds. The 1 ms and 100 ns added below
  // bring the wait just past 10 ms, and the step then sees a depth of 300 against the target of
  // 144.
  sim::setNow(sim::now() + 9 * kMs);
  fifo.push(200, 1, 1, std::vector<std::int32_t>(200).data(), 0);
  EXPECT_EQ(fifo.ratio(), first);
  EXPECT_EQ(fifo.stat(TrackingFifo::kControlPeriod).count(), steps);
  EXPECT_EQ(fifo.integral(), 0.0f);

  sim::setNow(sim::now() + 1 * kMs + 100);
  fifo.push(0, 1, 1, nullptr, 0);
  EXPECT_GT(fifo.ratio(), fifo.nominalRatio()) << "the depth is now above target";
  EXPECT_EQ(fifo.stat(TrackingFifo::kControlPeriod).count(), steps + 1);
}

TEST_F(FifoTest, RecenterMovesTheReaderToTheTarget) {
  TrackingConfig config = sim::bridgeConfig(1);
  config.mode |= TrackingFifo::kNoRateControl;
  configure(config);
  std::vector<std::int32_t> block(144);
  auto run = [&] {
    // More rounds than the 200 entries of either history, so that the estimate reflects the
    // distance set before the run.
    for (int i = 0; i < 250; ++i) {
      fifo.push(144, 1, 1, block.data(), 0);
      fifo.pop(144, 1, 1, block.data(), 0);
      sim::setNow(sim::now() + 3 * kMs);
    }
  };
  fifo.setReadDistance(400);
  run();
  const float before = fifo.depthEstimate();
  fifo.recenter();
  EXPECT_NEAR(fifo.depthEstimate(), 144, 1.0) << "from " << before;
  EXPECT_EQ(fifo.ratio(), fifo.nominalRatio());
  EXPECT_EQ(fifo.integral(), 0.0f);

  // Asked from a third task, the reader's next pop moves it.
  fifo.setReadDistance(300);
  run();
  const float off = fifo.depthEstimate();
  // The request changes nothing by itself: the estimate stays as it was until the reader pops, and
  // a pop of no frames is enough. The read index is thus moved only by the reader's own call.
  fifo.requestRecenter();
  EXPECT_EQ(fifo.depthEstimate(), off);
  fifo.pop(0, 1, 1, block.data(), 0);
  EXPECT_NEAR(fifo.depthEstimate(), 144, 1.0) << "from " << off;
}

TEST_F(FifoTest, ReportLineFormat) {
  // Replaces the fixture's start time before configure and push, because the expected writer
  // record is worked out from the clock.
  sim::setNow(1'000'000'000);
  configure(sim::bridgeConfig(1));
  fifo.push(144, 1, 1, std::vector<std::int32_t>(144).data(), 0);
  char text[256] = {};
  std::FILE* stream = fmemopen(text, sizeof text, "w");
  ASSERT_NE(stream, nullptr);
  fifo.printReportLine(stream);
  // Closing flushes the stream into text, so it has to come before the comparison.
  std::fclose(stream);
  // The newest writer record: (144 << 20) - (206158 x 10^9 >> 12), modulo 2^32.
  EXPECT_STREQ(text,
               "      1.000     0.00 1.000000000 1359059528          0          0          0           0"
               "           0           0    144         1         0\n");
}

}  // namespace
}  // namespace pcmbridge
