// The running bridge: the built pcmbridge between depsim's engine (in this process, its clock 100 ppm
// fast or slow) and the clocked ALSA test device, at 2x2 and 8x8 channels, with the device tasks
// polling every 100 us (the default) and every 1000 us, each for 30 s after the output path unmutes:
//  - the bridge process's CPU as a share of one core, beside the share of its two FIFOs alone at the
//    same channel count (target at 8x8 and -s 100: reported against 5 %);
//  - the engine-to-device delay of the output path, read off the engine's ramp in the device's
//    playback record every 20 ms, with the device's 288-frame buffer on top: p50 and p99 (target: p99
//    within TrackTarget + 30 + 288 frames, under 10 ms at 48 kHz);
//  - the underrun ("detected") and re-centre ("reset audio") lines after the unmute (target: none).
// As root: it runs in a mount namespace of its own with a private /dev/shm for the engine's fixed
// name.
//   bench_pcmbridge_running [-seconds 30]

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "alsatest/alsatest.h"
#include "basekit/options.h"
#include "depsim/engine.h"
#include "fifo_cost.h"
#include "progtest/proc.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFrameMask = (1 << 20) - 1;  // the ramp's frame number wraps at 2^20
constexpr std::int64_t kDeviceBuffer = 288;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Result {
  double cpu_percent = 0;
  std::int64_t p50 = 0, p99 = 0;  // frames, the device's buffer included
  int detected = 0, resets = 0;
  bool ran = false;
};

Result RunBridge(unsigned int channels, double ppm, int sleep_us, double seconds) {
  Result result;
  depsim::Setup setup;
  setup.transmitChannels = channels;
  setup.receiveChannels = channels;
  setup.ppm = ppm;
  auto engine = depsim::Engine::Create(setup);
  if (!engine) {
    std::fprintf(stderr, "depsim: %s\n", engine.error().Text().c_str());
    return result;
  }
  (*engine)->Start();
  progtest::TempFolder folder("bench-pcmbridge-running");
  const std::string record = folder.PathOf("played");
  const std::string n = std::to_string(channels);
  progtest::Program bridge(PCMBRIDGE_BINARY,
                           {"-d", alsatest::Device().Channels(channels).Record(record).Name(), "-o", n, "-i", n, "-s",
                            std::to_string(sleep_us)},
                           progtest::Files(folder.PathOf("bridge")), alsatest::Environment());
  std::size_t unmute_at = std::string::npos;
  for (auto until = Clock::now() + 30s; Clock::now() < until && unmute_at == std::string::npos;
       std::this_thread::sleep_for(10ms)) {
    unmute_at = bridge.Out().find("unmute audio out\n");
  }
  if (unmute_at == std::string::npos) {
    std::fprintf(stderr, "the output path never unmuted:\n%s%s", bridge.Out().c_str(), bridge.Err().c_str());
    return result;
  }
  const long ticks_before = progtest::CpuTicks(bridge.Pid());
  const auto begin = Clock::now();
  std::vector<std::int64_t> delays;
  for (auto until = begin + std::chrono::duration<double>(seconds); Clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    const std::uint64_t newest = (*engine)->PeriodCounter() * setup.periodLength - 1;
    const auto written = alsatest::LastRecordedSample(record, channels, 1);
    if (!written || (*written >> 20) != 1) continue;
    delays.push_back(((static_cast<std::int64_t>(newest) - (*written & kFrameMask)) & kFrameMask) + kDeviceBuffer);
  }
  const long ticks_after = progtest::CpuTicks(bridge.Pid());
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  bridge.Stop(SIGINT);
  const std::string after = bridge.Out().substr(unmute_at);
  if (delays.empty()) return result;
  std::ranges::sort(delays);
  result.cpu_percent = static_cast<double>(ticks_after - ticks_before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                       elapsed * 100;
  result.p50 = delays[delays.size() / 2];
  result.p99 = delays[delays.size() * 99 / 100];
  result.detected = Count(after, "detected");
  result.resets = Count(after, "reset audio out");
  result.ran = true;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  basekit::OptionSet options(argc > 0 ? argv[0] : "bench_pcmbridge_running");
  options.Float("seconds", &seconds, 30, "seconds measured after the output path unmutes");
  options.ParseOrExit(argc, argv);
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) {
    std::fprintf(stderr, "bench_pcmbridge_running needs root, for a private /dev/shm\n");
    return 1;
  }
  std::printf("the running bridge, %.0f s after the output path unmutes; delay in frames at 48 kHz, the device's "
              "288-frame buffer included (target: p99 <= %d)\n",
              seconds, 144 + 30 + 288);
  std::printf("%-8s %6s %6s %8s %10s %6s %6s %9s %7s\n", "channels", "ppm", "-s", "CPU", "FIFOs alone", "p50", "p99",
              "detected", "resets");
  for (unsigned int channels : {2u, 8u}) {
    const double fifos = pcmbridge::bench::fifoShare(static_cast<int>(channels), 100000);
    for (double ppm : {100.0, -100.0}) {
      for (int sleep_us : {100, 1000}) {
        const Result r = RunBridge(channels, ppm, sleep_us, seconds);
        if (!r.ran) {
          std::printf("%ux%-6u %+6.0f %6d   (no run)\n", channels, channels, ppm, sleep_us);
          continue;
        }
        std::printf("%ux%-6u %+6.0f %6d %7.1f%% %10.3f%% %6lld %6lld %9d %7d\n", channels, channels, ppm, sleep_us,
                    r.cpu_percent, fifos, static_cast<long long>(r.p50), static_cast<long long>(r.p99), r.detected,
                    r.resets);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
