// The built pcmbridge against an engine whose clock runs 100 ppm fast or slow beside the clocked
// test device: once the output path is unmuted, the delay from the engine's newest frame to the frame
// written to the device, read off the engine's ramp in the device's playback record, stays at the
// FIFO's target for 20 s instead of moving with the clocks' drift. Medians over 5 s, so that a task
// that a loaded machine runs late now and then (an underrun, a re-centre) does not decide; the counts
// of those lines are printed. The engine runs in this process, in a mount namespace with a private
// /dev/shm of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "depsim/engine.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool privateShm = false;

class PrivateShm : public ::testing::Environment {
 public:
  // Before any thread of the test exists: unshare refuses a process with several.
  void SetUp() override {
    privateShm = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateShm);

constexpr std::int64_t kTrackTarget = 144;
constexpr std::int64_t kDeviceBuffer = 288;  // two periods of 144
constexpr std::int64_t kFrameMask = (1 << 20) - 1;  // the ramp's frame number wraps at 2^20

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Drift : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    if (!privateShm) GTEST_SKIP() << "needs root for a private /dev/shm";
  }
  progtest::TempFolder folder_{"pcmbridge-drift"};
};

std::int64_t Median(std::vector<std::int64_t> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

TEST_P(Drift, TheOutputPathFollowsTheEngineClockAndHoldsItsDelay) {
  depsim::Setup setup;
  setup.ppm = GetParam();
  auto engine = depsim::Engine::Create(setup);
  ASSERT_TRUE(engine) << engine.error().Text();
  (*engine)->Start();
  const std::string record = folder_.PathOf("played");
  progtest::Program bridge(PCMBRIDGE_BINARY, {"-d", alsatest::Device().Channels(2).Record(record).Name()},
                           progtest::NextRunFiles(folder_.Root()), alsatest::Environment());
  bool unmuted = false;
  for (auto until = Clock::now() + 30s; Clock::now() < until && !unmuted; std::this_thread::sleep_for(10ms)) {
    unmuted = bridge.Out().find("unmute audio out\n") != std::string::npos;
  }
  ASSERT_TRUE(unmuted) << bridge.Out();
  const std::size_t unmute_at = bridge.Out().find("unmute audio out\n");

  // Frames from the engine's newest to the one just written to the device, in engine frames, read
  // every 20 ms for 20 s; the first and the last 5 s apart.
  std::vector<std::int64_t> first, last, all;
  const auto begin = Clock::now();
  for (auto until = begin + 20s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    const std::uint64_t newest = (*engine)->PeriodCounter() * setup.periodLength - 1;
    const auto written = alsatest::LastRecordedSample(record, 2, 1);
    if (!written || (*written >> 20) != 1) continue;  // muted, or not yet the engine's ramp
    const std::int64_t delay = (static_cast<std::int64_t>(newest) - (*written & kFrameMask)) & kFrameMask;
    all.push_back(delay);
    const auto at = Clock::now() - begin;
    if (at < 5s) first.push_back(delay);
    if (at >= 15s) last.push_back(delay);
  }
  EXPECT_EQ(bridge.Stop(SIGINT), 0) << bridge.Err();
  const std::string after = bridge.Out().substr(unmute_at);
  ASSERT_GT(first.size(), 100u) << after;
  ASSERT_GT(last.size(), 100u) << after;
  const std::int64_t early = Median(first), late = Median(last);
  std::ranges::sort(all);
  std::printf("ppm %+.0f: %zu readings, delay to the device: median %lld frames in the first 5 s, %lld in the last "
              "5 s, p99 %lld; after the unmute %d \"reset audio out\" and %d \"detected\" lines\n",
              GetParam(), all.size(), static_cast<long long>(early), static_cast<long long>(late),
              static_cast<long long>(all[all.size() * 99 / 100]), Count(after, "reset audio out"), Count(after, "detected"));
  // Without the tracking the depth would move by 100 ppm of 15 s, 72 frames; the FIFO holds its
  // target within 30 samples.
  EXPECT_LE(std::abs(late - early), 30) << after;
  // The FIFO's target, less the ALSA block of 144 taken at once, plus an engine period in the ring:
  // with the device's buffer on top, under 10 ms at 48 kHz.
  for (std::int64_t median : {early, late}) {
    EXPECT_GE(median, kTrackTarget - 30 - 144);
    EXPECT_LE(median, kTrackTarget + 30 + setup.periodLength);
    EXPECT_LT(median + kDeviceBuffer, 480);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, Drift, ::testing::Values(100.0, -100.0),
                         [](const auto& info) { return info.param > 0 ? std::string("Fast") : std::string("Slow"); });

}  // namespace
