/*
 * Checks the base-2 log code, a single interval histogram, and the set of histograms that a FIFO
 * keeps about itself. Time is simulated: the tests move sim::now by hand, so the expected bins can
 * be worked out on paper. A configure call sets an item's range, ticks or added values then fill
 * its bins, and a reset empties them. In the FIFO tests the items fill as a side effect of push
 * and pop, and a requested reset waits for the next call from the side that owns the item.
 */
#include "src/chrono.h"

#include <gtest/gtest.h>

#include "src/histogram.h"
#include "src/logcode.h"
#include "src/tracking_fifo.h"
#include "tests/sim/fifo_loop.h"

namespace pcmbridge {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(LogCode, TableEndsAndKnownCodes) {
  const auto& table = logCodeTable();
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[128], 9814042);  // log2(1.5) x 2^24, rounded
  EXPECT_EQ(table[256], 16777216);
  // Strictly rising entries keep the code monotonic, so larger values never sort into lower bins.
  for (int m = 1; m <= 256; ++m) EXPECT_GT(table[m], table[m - 1]) << m;

  struct Case {
    std::int64_t v;
    std::int64_t code;
  };
  // Codes are log2 with 24 fraction bits. 1536 is 1.5 x 1024, so its code is 10 in the whole part
  // plus table[128], the entry for 1.5. Zero and negative values have no logarithm and give 0, the
  // same code as 1.
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {2, 1 << 24},
      {3, (1 << 24) + table[128]},
      {512, 9ll << 24},
      {1024, 10ll << 24},
      {1536, (10ll << 24) + table[128]},
      {-7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(logCode(c.v), c.code) << c.v;
}

class ChronoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::setNow(5'000 * kMs);
    item.setClock(&sim::now);
  }
  // Gives the highest bin that is not empty, or -1 if there is none, so it identifies a bin only
  // while a single one is filled.
  int filledBin() const {
    int found = -1;
    for (int i = 0; i < item.binCount(); ++i)
      if (item.bin(i) != 0) found = i;
    return found;
  }
  // Adds up the weights in the bins. This can differ from count(), which also includes a first
  // tick that measured nothing.
  std::int64_t binSum() const {
    std::int64_t sum = 0;
    for (int i = 0; i < item.binCount(); ++i) sum += item.bin(i);
    return sum;
  }
  Chrono item;
};

TEST_F(ChronoTest, TimeItemBinsTheIntervalFromTheSecondTick) {
  // 101 bins span the range in 100 steps: 0.002 s / 100 is 20 us.
  item.configure(101, Chrono::kTime, "PERIOD", 0, 0.002);
  EXPECT_EQ(item.binOrigin(), 0);
  EXPECT_EQ(item.binWidth(), 200u);  // 20 us in units of 100 ns

  item.tick();
  EXPECT_EQ(item.count(), 1);
  EXPECT_EQ(binSum(), 0) << "the first tick after a reset has nothing to measure";

  sim::setNow(sim::now() + 1 * kMs);
  item.tick();
  EXPECT_EQ(item.count(), 2);
  EXPECT_EQ(filledBin(), 50);  // 1 ms in 20 us bins
  EXPECT_EQ(item.lastIntervalNs(), 1 * kMs);

  // 7 ms is 70000 units, which would be bin 350 at a width of 200. The mean is taken over the two
  // measured intervals, (1 + 7) / 2 = 4 ms, not over the three ticks.
  sim::setNow(sim::now() + 7 * kMs);
  item.tick();
  EXPECT_EQ(item.bin(100), 1) << "beyond the range lands in the last bin";
  EXPECT_EQ(item.meanPeriodNs(), 4 * kMs);

  item.reset();
  EXPECT_EQ(item.count(), 0);
  EXPECT_EQ(binSum(), 0);
  EXPECT_EQ(item.meanPeriodNs(), 0);
}

TEST_F(ChronoTest, TickDividesTheIntervalByTheFrames) {
  // 5 / 48000 s is 1041.7 units of 100 ns, and a hundredth of that is cut to a width of 10.
  item.configure(101, Chrono::kTime, "AUDIO", 0, 5 / 48000.0);
  EXPECT_EQ(item.binWidth(), 10u);
  // The times are passed in, so the simulated clock stays put. This first tick only sets the
  // start; its 144 frames must not show up in the bins.
  item.tick(sim::now(), 144);
  item.tick(sim::now() + 3 * kMs, 144);
  // 3 ms over 144 frames is 20.8 us, 208 units: bin 20 or 21 by the dither, weighted by the frames.
  const int bin = filledBin();
  EXPECT_TRUE(bin == 20 || bin == 21) << bin;
  EXPECT_EQ(item.bin(bin), 144);
}

TEST_F(ChronoTest, StartTimerMeasuresTheTimeToTheNextTick) {
  item.configure(101, Chrono::kTime, "EXECUTION", 0, 0.01);
  item.tick();
  sim::setNow(sim::now() + 5 * kMs);
  // Restarting here drops the 5 ms already passed. Without it the tick below would measure 7 ms
  // and land in bin 70.
  item.startTimer();
  sim::setNow(sim::now() + 2 * kMs);
  item.tick();
  EXPECT_EQ(item.lastIntervalNs(), 2 * kMs);
  EXPECT_EQ(filledBin(), 20);  // 2 ms in 0.1 ms bins
}

TEST_F(ChronoTest, ReconfigureKeepsTheRawFlagAndTheName) {
  item.configure(101, Chrono::kTime | Chrono::kRaw, "OBSERVED BUFFER DEPTH (input samples)", 0, 1000);
  // The null name keeps the old one, and the raw flag survives although it is not passed again.
  // Because the item is still raw, 200 is not converted from seconds: the width is 200 / 100 = 2.
  item.configure(101, Chrono::kTime, nullptr, 0, 200);
  EXPECT_STREQ(item.name(), "OBSERVED BUFFER DEPTH (input samples)");
  EXPECT_EQ(item.flags(), Chrono::kTime | Chrono::kRaw);
  EXPECT_EQ(item.binWidth(), 2u);
  EXPECT_EQ(item.generation(), 2);
}

TEST_F(ChronoTest, UnconfiguredItemsAndOutOfRangeBinCounts) {
  EXPECT_STREQ(item.name(), "CHRONO NOT CONFIGURED");
  EXPECT_EQ(item.binWidth(), 1u);
  item.configure(500, Chrono::kTime, nullptr, 0, 1);
  EXPECT_STREQ(item.name(), "") << "an unconfigured, scaled item without a name loses the placeholder";
  EXPECT_EQ(item.binCount(), 101);
  item.configure(-3, Chrono::kTime, "N", 0, 1);
  EXPECT_EQ(item.binCount(), 101);
  const std::string longName(80, 'n');
  item.configure(10, Chrono::kTime, longName.c_str(), 0, 1);
  EXPECT_EQ(std::string(item.name()), longName.substr(0, 63));
}

TEST(FifoItems, RangesOfTheTwelveItems) {
  sim::setNow(1'000 * kMs);
  TrackingFifo fifo(&sim::now);
  auto config = sim::bridgeConfig(2);
  ASSERT_EQ(fifo.configure(&config), 1);

  const Chrono& underruns = fifo.stat(TrackingFifo::kUnderrunInterval);
  EXPECT_STREQ(underruns.name(), "TIME BETWEEN UNDERRUNS (s)");
  EXPECT_EQ(underruns.binOrigin(), logCode(10000));
  // The range is a factor of a million, about 19.9 octaves, so each of the 100 steps is about a
  // fifth of an octave.
  EXPECT_EQ(underruns.binWidth(), static_cast<std::uint32_t>((logCode(10'000'000'000) - logCode(10000)) / 100));

  Chrono& offset = fifo.stat(TrackingFifo::kRateOffset);
  EXPECT_EQ(offset.binOrigin(), -200);
  EXPECT_EQ(offset.binWidth(), 4u);
  // (-5 + 200) / 4 is 48.75, so the value falls in bin 48 or 49 depending on rounding, inside the
  // tolerance of 2.
  offset.add(-5);
  int bin = -1;
  for (int i = 0; i < offset.binCount(); ++i)
    if (offset.bin(i) != 0) bin = i;
  EXPECT_NEAR(bin, 50, 2) << "-5 ppm lands beside the middle bin of -200..200";

  const Chrono& latency = fifo.stat(TrackingFifo::kEstimatedLatency);
  EXPECT_EQ(latency.binOrigin(), 94);
  EXPECT_EQ(latency.binWidth(), 1u);
  EXPECT_STREQ(fifo.stat(11).name(), "TRACK CONTROL PERIOD (s)");
  EXPECT_EQ(&fifo.stat(12), &fifo.stat(0)) << "an item number out of range gives item 0";
  EXPECT_EQ(&fifo.stat(-1), &fifo.stat(0));

  fifo.configureStats(101, 0.002);
  EXPECT_EQ(fifo.stat(TrackingFifo::kPushCallPeriod).binWidth(), 200u);
}

TEST(FifoItems, ResetStatsResetsOneItemOrAll) {
  sim::setNow(1'000 * kMs);
  TrackingFifo fifo(&sim::now);
  auto config = sim::bridgeConfig(1);
  ASSERT_EQ(fifo.configure(&config), 1);
  std::int32_t frame[144] = {};
  for (int i = 0; i < 3; ++i) {
    fifo.push(144, 1, 1, frame, 0);
    fifo.pop(144, 1, 1, frame, 0);
  }
  ASSERT_EQ(fifo.stat(0).count(), 3);
  ASSERT_EQ(fifo.stat(3).count(), 3);
  // A reset raises the generation by one, which lets a reader of the item tell a reset from a
  // count that merely looks small.
  const auto generation = fifo.stat(3).generation();
  fifo.resetStats(3);
  EXPECT_EQ(fifo.stat(3).count(), 0);
  EXPECT_EQ(fifo.stat(3).generation(), generation + 1);
  EXPECT_EQ(fifo.stat(0).count(), 3);
  fifo.resetStats(TrackingFifo::kAllItems);
  for (int k = 0; k < TrackingFifo::kItems; ++k) EXPECT_EQ(fifo.stat(k).count(), 0) << k;
}

TEST(FifoItems, RequestedResetsAreCarriedOutByTheSideThatOwnsTheItem) {
  sim::setNow(1'000 * kMs);
  TrackingFifo fifo(&sim::now);
  auto config = sim::bridgeConfig(1);
  ASSERT_EQ(fifo.configure(&config), 1);
  std::int32_t frame[288] = {};
  fifo.push(144, 1, 1, frame, 0);
  fifo.pop(144, 1, 1, frame, 0);
  fifo.pop(144, 1, 1, frame, 0);  // runs dry: an underrun
  ASSERT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 1);

  // The request itself changes no item. Push carries it out for the writer's items and pop for the
  // reader's, so neither side clears counters that the other is updating.
  fifo.requestResetStats(TrackingFifo::kAllItems);
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 1) << "not before the reader's next call";
  EXPECT_EQ(fifo.stat(TrackingFifo::kPushCallPeriod).count(), 1) << "not before the writer's next call";
  // Stores enough for the pop below. If that pop ran dry, it would count a new underrun just after
  // the reset and hide whether the reset took place.
  fifo.push(288, 1, 1, frame, 0);
  EXPECT_EQ(fifo.stat(TrackingFifo::kPushCallPeriod).count(), 1);  // reset, then this push
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 1);
  // The reset comes before the call is counted, so the pop period ends at 1 and not 0.
  fifo.pop(1, 1, 1, frame, 0);
  EXPECT_EQ(fifo.stat(TrackingFifo::kUnderrunInterval).count(), 0);
  EXPECT_EQ(fifo.stat(TrackingFifo::kPopCallPeriod).count(), 1);
}

}  // namespace
}  // namespace pcmbridge
