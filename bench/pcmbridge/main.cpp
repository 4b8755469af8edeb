// The FIFO's cost per audio period: push and pop of one 144-frame period in the six-point mode, at
// 2, 8 and 64 channels, on the real clock; as a share of one core at 48 kHz for the bridge's two
// FIFOs (333 periods a second each). Beside it, the depth the controller holds in the simulated
// loop (the tests' harness): the p99 of the estimate's distance from the target.
//   bench_pcmbridge [-periods 200000] [-seconds 120]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "basekit/options.h"
#include "fifo_cost.h"
#include "src/tracking_fifo.h"
#include "tests/sim/fifo_loop.h"

namespace {

using pcmbridge::TrackingFifo;
namespace sim = pcmbridge::sim;

using pcmbridge::bench::kFifos;
using pcmbridge::bench::kFrames;
using pcmbridge::bench::kPeriodsPerSecond;
using pcmbridge::bench::periodCost;

struct Depth {
  double p99;
  double worst;
  std::int64_t underruns;
};

// The loop of the tests: after the bridge's start-up and 60 s of settling, the estimate every
// 10 ms for the given time.
Depth simulatedDepth(sim::Side writer, sim::Side reader, double ppm, double seconds) {
  sim::LoopSetup setup;
  setup.writer = writer;
  setup.writer.rate = 48000 * (1 + ppm * 1e-6);
  setup.reader = reader;
  sim::FifoLoop loop(setup);
  loop.runUntil(0.5);
  loop.fifo().requestRecenter();
  loop.runUntil(1.0);
  loop.fifo().requestResetStats(TrackingFifo::kAllItems);
  loop.runUntil(60);
  const auto before = loop.underruns();
  std::vector<double> distance;
  for (double t = 60.01; t <= 60 + seconds; t += 0.01) {
    loop.runUntil(t);
    distance.push_back(std::fabs(loop.fifo().depthEstimate() - loop.fifo().config().targetDepth));
  }
  return {sim::percentile(distance, 99), *std::max_element(distance.begin(), distance.end()),
          loop.underruns() - before};
}

}  // namespace

int main(int argc, char** argv) {
  int periods = 0;
  double seconds = 0;
  basekit::OptionSet options(argv[0]);
  options.Int("periods", &periods, 200000, "periods per measured run");
  options.Float("seconds", &seconds, 120, "simulated seconds of the depth measurement");
  options.ParseOrExit(argc, argv);

  std::printf("push + pop of one %d-frame period, six-point mode, real clock\n", kFrames);
  std::printf("%-9s %12s %22s\n", "channels", "ns/period", "both FIFOs, % of core");
  for (int channels : {2, 8, 64}) {
    const double ns = periodCost(channels, periods);
    std::printf("%-9d %12.0f %21.3f%%\n", channels, ns, ns * kPeriodsPerSecond * kFifos / 1e9 * 100);
  }

  std::printf("\nsimulated loop, target 144, %.0f s after settling: |estimate - target|\n", seconds);
  std::printf("%-40s %6s %8s %8s %10s\n", "writer -> reader", "ppm", "p99", "max", "underruns");
  const struct {
    const char* name;
    sim::Side writer, reader;
  } loops[] = {
      {"144 frames +-1 ms -> 144 frames", {48000, 144, 1e6}, {48000, 144, 0}},
      {"engine 48 +-0.5 ms -> device 6", {48000, 48, 5e5}, {48000, 6, 0}},
      {"device 6 -> engine 48 +-0.5 ms", {48000, 6, 0}, {48000, 48, 5e5}},
  };
  for (const auto& l : loops) {
    for (double ppm : {-100.0, 100.0}) {
      const Depth d = simulatedDepth(l.writer, l.reader, ppm, seconds);
      std::printf("%-40s %+6.0f %8.2f %8.2f %10lld\n", l.name, ppm, d.p99, d.worst,
                  static_cast<long long>(d.underruns));
    }
  }
  return 0;
}
