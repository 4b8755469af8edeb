/*
 * Fills histograms with few enough samples that the expected counts, statistics and text rows can
 * be worked out by hand. smallFill supplies known contents for the statistics and shape for the
 * drawings, whose expected rows go through lines to get the line ends that render writes. Samples
 * are weighted: add takes the weight first and the value second. Tests that convert a Chrono item
 * set the simulated clock before the item uses it.
 */
#include "src/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/chrono.h"
#include "tests/sim/fifo_loop.h"

namespace pcmbridge {
namespace {

// Bins 0..10 of width 1; the sample 1, 2, 2, 3, 3, 3, 4 in the inner bins.
Histogram smallFill() {
  Histogram h;
  // Eleven bins over 0..10 are centred on the whole numbers, so the value v falls in bin v, which
  // reaches from v - 0.5 to v + 0.5. EXPECT is used because ASSERT needs a function returning
  // void.
  EXPECT_EQ(h.configure(11, 0, "FILL", 0, 10), 1);
  for (double v : {1, 2, 2, 3, 3, 3, 4}) EXPECT_EQ(h.add(1, v), 1);
  return h;
}

TEST(Histogram, StatisticsOfAKnownFill) {
  Histogram h = smallFill();
  EXPECT_DOUBLE_EQ(h.mean(), 18.0 / 7);
  // The samples sum to 18 and their squares to 52. The divisor here is n - 1 = 6, while
  // binDeviation below divides by n = 7.
  EXPECT_NEAR(h.deviation(), std::sqrt((52 - 18.0 * 18 / 7) / 6), 1e-12);
  EXPECT_NEAR(h.median(), 2.5 + 0.5 / 3, 1e-12);  // 3.5 of 7 reached a sixth into bin 3
  EXPECT_NEAR(h.percentile(90), 3.5 + 0.3, 1e-12);
  EXPECT_EQ(h.mode(), 3);
  EXPECT_EQ(h.minimum(), 1);
  EXPECT_EQ(h.maximum(), 4);
  EXPECT_EQ(h.total(), 7);
  EXPECT_EQ(h.largestBin(), 3);
  EXPECT_EQ(h.lowestEdge(), 0.5);
  EXPECT_EQ(h.highestEdge(), 4.5);
  EXPECT_DOUBLE_EQ(h.binMean(), 18.0 / 7);
  EXPECT_NEAR(h.binDeviation(), std::sqrt(52.0 / 7 - (18.0 / 7) * (18.0 / 7)), 1e-12);
  EXPECT_NEAR(h.moment(2), 52.0 / 7, 1e-12);
}

TEST(Histogram, EdgeBinsAreLeftOutOnRequest) {
  Histogram h = smallFill();
  // Bins 0 and 10 end up with 2 each. Counting them, 90 % of 11 is 9.9, which is 0.9 into the two
  // samples of bin 10, and the bin mean takes 25 as 10: 18 + 0 + 20 = 38.
  h.add(1, 0);
  h.add(1, 0);
  h.add(1, 10);
  h.add(1, 25);  // out of range: the last bin

  // With edge true the first and last bins are left out, which gives back the figures of smallFill
  // alone.
  struct Case {
    bool edge;
    double total, median, p90, mode, binMean;
  };
  const Case cases[] = {
      {false, 11, 2.5 + 0.5 / 3, 9.5 + 0.45, 3, 38.0 / 11},
      {true, 7, 2.5 + 0.5 / 3, 3.8, 3, 18.0 / 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge ? "without the edge bins" : "with the edge bins");
    EXPECT_EQ(h.total(c.edge), c.total);
    EXPECT_NEAR(h.median(c.edge), c.median, 1e-12);
    EXPECT_NEAR(h.percentile(90, c.edge), c.p90, 1e-12);
    EXPECT_EQ(h.mode(c.edge), c.mode);
    EXPECT_NEAR(h.binMean(c.edge), c.binMean, 1e-12);
  }
  EXPECT_DOUBLE_EQ(h.mean(), (18.0 + 10 + 25) / 11) << "the sample mean keeps the value itself";
  EXPECT_EQ(h.maximum(), 25);
}

TEST(Histogram, EmptyHistogramGivesTheMiddleOfItsRange) {
  Histogram h;
  ASSERT_EQ(h.configure(11, 0, "E", 0, 10), 1);
  EXPECT_EQ(h.median(), 5.5);  // origin + bins x width / 2
  EXPECT_EQ(h.highestEdge(), 5.5);
  EXPECT_EQ(h.mean(), 0);
  EXPECT_EQ(h.deviation(), 0);
}

TEST(Histogram, LogarithmicResultsAreValues) {
  Histogram h;
  ASSERT_EQ(h.configure(3, Histogram::kLogarithmic, "LOG", 1, 100), 1);
  // In powers of ten the range is 0..2, so the three bins are centred on 1, 10 and 100. With one
  // sample in each, mode reports the first of the equal bins.
  h.add(1, 1);
  h.add(1, 100);
  h.add(1, 10);
  EXPECT_EQ(h.bin(0), 1);
  EXPECT_EQ(h.bin(1), 1);
  EXPECT_EQ(h.bin(2), 1);
  EXPECT_NEAR(h.mean(), 10, 1e-9) << "the geometric mean";
  EXPECT_NEAR(h.mode(), 1, 1e-9);
  EXPECT_NEAR(h.maximum(), 100, 1e-9);
}

TEST(Histogram, ConfigureAndAddRefuseWhatCannotBeBinned) {
  struct Case {
    int bins;
    std::int32_t flags;
    double low, high;
    int result;
  };
  // Three bins are accepted and two refused; the range must rise, and a logarithmic one must start
  // above 0. A request for 500 is accepted, with the stored count held to kMaxBins at most.
  const Case cases[] = {
      {3, 0, 0, 1, 1},
      {2, 0, 0, 1, 0},
      {11, 0, 1, 1, 0},
      {11, 0, 2, 1, 0},
      {11, Histogram::kLogarithmic, 0, 1, 0},
      {500, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    Histogram h;
    EXPECT_EQ(h.configure(c.bins, c.flags, "R", c.low, c.high), c.result) << c.bins << " " << c.low << ".." << c.high;
    if (c.result == 1) {
      EXPECT_LE(h.binCount(), Histogram::kMaxBins);
    }
  }
  Histogram unconfigured;
  EXPECT_STREQ(unconfigured.name(), "HIST NOT CONFIGURED");
  EXPECT_EQ(unconfigured.add(1, 3), 0);
  EXPECT_EQ(unconfigured.samples(), 0u);
}

TEST(Histogram, DitherSpreadsAValueOverTheTwoNearestBins) {
  Histogram h;
  ASSERT_EQ(h.configure(11, Histogram::kDither, "D", 0, 10), 1);
  // A sample goes to bin 5 with probability 0.25, so that bin's count has a standard deviation of
  // about 14; the tolerance of 60 is more than four of these.
  for (int i = 0; i < 1000; ++i) h.add(1, 4.25);
  EXPECT_EQ(h.bin(4) + h.bin(5), 1000);
  EXPECT_NEAR(h.bin(5), 250, 60);  // a quarter of the way to bin 5
}

TEST(Histogram, FromAStatisticsItem) {
  sim::setNow(1'000'000'000);
  Chrono item;
  item.setClock(&sim::now);
  // 101 bins over 0..200 are 200 / 100 = 2 wide. The mean is 140 / 4 = 35, with room left for
  // values moved to bins.
  item.configure(101, Chrono::kTime | Chrono::kRaw, "DEPTH", 0, 200);
  for (int v : {10, 10, 20, 100}) item.add(v);
  Histogram h;
  item.toHistogram(h);
  EXPECT_STREQ(h.name(), "DEPTH");
  EXPECT_EQ(h.binCount(), 101);
  EXPECT_EQ(h.flags() & Histogram::kDither, Histogram::kDither);
  EXPECT_EQ(h.width(), 2);
  EXPECT_EQ(h.total(), 4);
  EXPECT_NEAR(h.mean(), 35, 1.5);
  EXPECT_NEAR(h.minimum(), 10, 1);
  EXPECT_NEAR(h.maximum(), 100, 1);
}

TEST(Histogram, RendersOnlyWhatIsValid) {
  // The old text shows that a refusal overwrites out: with nothing for null or an empty histogram,
  // with an error text for a malformed one.
  std::string out = "stale";
  EXPECT_EQ(renderIfValid(nullptr, out, 8, 0), 0);
  EXPECT_EQ(out, "");
  Histogram empty;
  empty.configure(31, 0, "E", 0, 30);
  EXPECT_EQ(renderIfValid(&empty, out, 8, 0), 0);
  EXPECT_EQ(out, "");

  // A two-bin item converts to a histogram that cannot be configured, so it is malformed.
  sim::setNow(1'000'000'000);
  Chrono item;
  item.setClock(&sim::now);
  item.configure(2, Chrono::kTime, "TWO", 0, 0.01);
  item.tick();
  sim::setNow(sim::now() + 1'000'000);
  item.tick();
  Histogram two;
  item.toHistogram(two);
  EXPECT_EQ(renderIfValid(&two, out, 8, 0), 0);
  EXPECT_EQ(out, "BAD HISTOGRAM");

  Histogram good = smallFill();
  EXPECT_EQ(renderIfValid(&good, out, 4, 0), 1);
  EXPECT_EQ(out, good.render(4, 0));
}

// 61 bins over 0..60: a ramp up to bin 20 and two values beyond.
Histogram shape() {
  Histogram h;
  EXPECT_EQ(h.configure(61, 0, "SHAPE", 0, 60), 1);
  // Integer division gives the weights 0, 0, 1, 1 up to 9, 9, 10, which sum to 100; the two values
  // beyond make it 105. Bins 0 and 1 stay empty.
  for (int v = 0; v <= 20; ++v) h.add(v / 2, v);
  h.add(4, 40);
  h.add(1, 60);
  return h;
}

std::string lines(std::initializer_list<std::string_view> rows) {
  std::string text;
  for (auto row : rows) {
    text += row;
    text += "\r\n";
  }
  return text;
}

TEST(Histogram, RenderWithAxisMarginAndBoxes) {
  const Histogram h = shape();
  // Ten rows for a tallest bin of 10 make one row per count, so bin 40 is four rows high. For the
  // median, bins up to 14 hold 49, and 52.5 is halfway into the 7 of bin 15.
  const auto options = Histogram::kAxis | Histogram::kMargin | Histogram::kBoxTotal | Histogram::kBoxMean |
                       Histogram::kBoxMedian | Histogram::kBoxMax;
  // The margin's scale reads 10 down its first rows and 0 at the bottom; the axis shows the
  // values of the first, middle and last bins.
  EXPECT_EQ(h.render(10, options), lines({
      "1|                    X                                        ",
      "0|                  XXX    [ SHAPE ]        |total         105|",
      " |                XXXXX                     |mean    1.529E+01|",
      " |              XXXXXXX                     |median  1.500E+01|",
      " |            XXXXXXXXX                     |max     6.000E+01|",
      " |          XXXXXXXXXXX                                        ",
      " |        XXXXXXXXXXXXX                   X                    ",
      " |      XXXXXXXXXXXXXXX                   X                    ",
      " |    XXXXXXXXXXXXXXXXX                   X                    ",
      "0|  XXXXXXXXXXXXXXXXXXX                   X                   X",
      "  -------------------------------------------------------------",
      "  0                             30                           60",
  }));
}

TEST(Histogram, RenderWithPercentages) {
  // Four rows for a height of 10 make 2.5 counts a row, with lighter characters for a partly
  // filled one: bin 40 has 4 / 2.5 = 1.6 rows, a full mark under a lighter one. Its share, 4 of
  // 105, rounds to 4 %.
  const Histogram h = shape();
  // Each even bin's share of the total, read downwards; bin 0 is empty and shows none.
  EXPECT_EQ(h.render(4, Histogram::kPercent), lines({
      "                __xxX                                        ",
      "            ..XXXXXXX     [ SHAPE ]                          ",
      "      __xxXXXXXXXXXXX                   x                    ",
      "  ..XXXXXXXXXXXXXXXXX                   X                   .",
      "                                                             ",
      "                    1                                        ",
      "  1 2 3 4 5 6 7 8 9 0                   4                   1",
  }));
  // Running shares, on the logarithmic height: bin 60 would read 100 and is left out.
  EXPECT_EQ(h.render(4, Histogram::kPercentCumulative | Histogram::kLogHeight), lines({
      "              __xxXXX                                        ",
      "        __xxXXXXXXXXX     [ SHAPE ]     _                    ",
      "    __XXXXXXXXXXXXXXX                   X                    ",
      "  __XXXXXXXXXXXXXXXXX                   X                   _",
      "                                                             ",
      "        1 2 3 4 6 7 9                   9                    ",
      "  1 4 9 5 4 4 7 1 7 5                   9                    ",
  }));
}

}  // namespace
}  // namespace pcmbridge
