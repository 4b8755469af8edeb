// The FIFO's controller in closed loop, in simulated time, with the bridge's configuration: a
// writer whose clock is off by a few hundred ppm against a steady reader, with scheduling jitter.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "tests/sim/fifo_loop.h"

namespace pcmbridge {
namespace {

constexpr double kTarget = 144;
constexpr double kSettleBand = 20;  // the monitor unmutes inside it
constexpr double kHoldBand = 30;    // and recentres outside it
constexpr double kStep = 0.1;       // s between looks at the depth

struct Scenario {
  const char* name;
  sim::Side writer;  // its rate is set per case
  sim::Side reader;
  // Whether the two sides leave room for the reader's block at the target. The estimate counts a
  // writer block that has arrived as stored until the next one, so with two blocks of 144 and
  // 1 ms of jitter the reader finds less than it needs at a target of 144.
  bool roomForTheReader;
};

const Scenario kScenarios[] = {
    // Both sides in blocks of 144, the writer with +-1 ms of jitter.
    {"Blocks144", {48000, 144, 1e6}, {48000, 144, 0}, false},
    // The output path: the engine's 1 ms periods with +-0.5 ms of jitter into a device task that
    // moves what is ready at each of its 125 us polls.
    {"EngineToDevice", {48000, 48, 5e5}, {48000, 6, 0}, true},
    // The input path: the device task's small blocks into the engine's periods.
    {"DeviceToEngine", {48000, 6, 0}, {48000, 48, 5e5}, true},
};

// Runs until the depth estimate is within the settle band; the time it took, or a negative value.
double settle(sim::FifoLoop& loop, double limit) {
  const double start = loop.elapsed();
  for (double t = start + kStep; t <= start + limit; t += kStep) {
    loop.runUntil(t);
    if (std::fabs(loop.fifo().depthEstimate() - kTarget) <= kSettleBand) return t - start;
  }
  return -1;
}

class ClosedLoop : public ::testing::TestWithParam<std::tuple<Scenario, double>> {};

TEST_P(ClosedLoop, HoldsTheDepthAndFindsTheRate) {
  const auto& [scenario, ppm] = GetParam();
  sim::LoopSetup setup;
  setup.writer = scenario.writer;
  setup.writer.rate = 48000 * (1 + ppm * 1e-6);
  setup.reader = scenario.reader;
  setup.seed = static_cast<std::uint32_t>(ppm + 1000);
  sim::FifoLoop loop(setup);
  TrackingFifo& fifo = loop.fifo();

  // As the bridge starts: recentre after 0.5 s, reset the statistics after 1 s.
  loop.runUntil(0.5);
  fifo.requestRecenter();
  loop.runUntil(1.0);
  fifo.requestResetStats(TrackingFifo::kAllItems);

  const double settled = settle(loop, 60);
  ASSERT_GE(settled, 0) << "depth " << fifo.depthEstimate();

  // Ten minutes inside the monitor's band. The offset's proportional part follows the estimate's
  // jitter, so the rate found is the offset's mean over the last minute.
  double worst = 0;
  double offsetSum = 0;
  int offsetLooks = 0;
  const double begin = loop.elapsed();
  for (double t = begin + kStep; t <= begin + 600; t += kStep) {
    loop.runUntil(t);
    worst = std::max(worst, std::fabs(fifo.depthEstimate() - kTarget));
    if (t > begin + 540) {
      offsetSum += fifo.rateOffset();
      ++offsetLooks;
    }
  }
  EXPECT_LE(worst, kHoldBand) << "settled after " << settled << " s";
  // The reader steps nominal x (1 - offset): it has found the writer's rate when the offset is the
  // opposite of the writer's error.
  EXPECT_NEAR(-offsetSum / offsetLooks, ppm, 5) << "integral " << fifo.integral();
  if (scenario.roomForTheReader) {
    EXPECT_EQ(loop.underruns(), 0);
  }
  RecordProperty("underruns", std::to_string(loop.underruns()));

  fifo.requestRecenter();
  loop.runUntil(loop.elapsed() + 0.005);
  EXPECT_LT(std::fabs(fifo.integral()), 1.0f) << "the recentre restarts the controller";
  ASSERT_GE(settle(loop, 60), 0) << "after the recentre: depth " << fifo.depthEstimate();
  loop.runUntil(loop.elapsed() + 60);
  EXPECT_NEAR(fifo.depthEstimate(), kTarget, kHoldBand);
  if (scenario.roomForTheReader) {
    EXPECT_EQ(loop.underruns(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(WriterOffsetPpm, ClosedLoop,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values(-200.0, -100.0, 0.0, 100.0, 200.0)),
                         [](const auto& info) {
                           const int ppm = static_cast<int>(std::get<1>(info.param));
                           return std::string(std::get<0>(info.param).name) + (ppm < 0 ? "Minus" : "Plus") +
                                  std::to_string(std::abs(ppm));
                         });

}  // namespace
}  // namespace pcmbridge
