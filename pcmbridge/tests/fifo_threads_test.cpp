// The FIFO as the bridge runs it: a writer task and a reader task on the real clock, and a monitor
// that asks for recentres and statistics resets meanwhile. Its point is the thread sanitizer's
// build: every word that crosses tasks must be an atomic or go through a request.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "src/tracking_fifo.h"
#include "tests/sim/fifo_loop.h"

namespace pcmbridge {
namespace {

using namespace std::chrono_literals;

TEST(FifoThreads, WriterReaderAndMonitorRunTogether) {
  TrackingFifo fifo;
  auto config = sim::bridgeConfig(2);
  ASSERT_EQ(fifo.configure(&config), 1);
  fifo.configureStats(101, 0.002);

  std::atomic<bool> running{true};
  std::atomic<std::int64_t> nonZero{0};
  auto periodic = [&](auto body) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 600 && running.load(); ++i) {  // at most 1.8 s
      body();
      next += 3ms;
      std::this_thread::sleep_until(next);
    }
  };
  std::jthread writer([&] {
    std::vector<std::int32_t> block(288);
    std::int32_t n = 1;
    periodic([&] {
      for (auto& s : block) s = n++;
      fifo.push(144, 2, 1, block.data(), 0);
    });
  });
  std::jthread reader([&] {
    std::vector<std::int32_t> block(288);
    periodic([&] {
      fifo.pop(144, 2, 1, block.data(), 0);
      for (auto s : block) nonZero += s != 0;
    });
  });

  std::int64_t underruns = 0;
  float depth = 0;
  for (int pass = 0; pass < 6; ++pass) {
    std::this_thread::sleep_for(200ms);
    depth = fifo.depthEstimate();
    underruns = fifo.stat(TrackingFifo::kUnderrunInterval).count();
    if (pass % 2 == 0) fifo.requestRecenter();
    if (pass % 2 == 1) fifo.requestResetStats(TrackingFifo::kAllItems);
  }
  running = false;
  writer.join();
  reader.join();

  EXPECT_GT(nonZero.load(), 0) << "the writer's samples reach the reader";
  EXPECT_GE(underruns, 0);
  EXPECT_GT(depth, -1024);
  EXPECT_GE(fifo.stat(TrackingFifo::kPopCallPeriod).count(), 1);
}

}  // namespace
}  // namespace pcmbridge
