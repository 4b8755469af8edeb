#include "src/bridge.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

#include "src/clock.h"
#include "src/engine_client.h"
#include "src/period_waiter.h"

namespace pcmbridge {
namespace {

// The one stop signal of every loop; cleared by SIGINT.
std::atomic<bool> running{true};

void onSignal(int) { running.store(false); }

void installSignal() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

// One line, written and flushed in one call, so that the tasks' lines never mix.
[[gnu::format(printf, 2, 3)]] void say(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

double monotonicSeconds() { return static_cast<double>(monotonicNs()) / kNsPerSecond; }

}  // namespace

struct Bridge::Path {
  TrackingFifo& fifo;
  std::atomic<bool>& mute;
  const char* underrunWord;
  const char* unmuteText;
  const char* resetText;
  double lastReset = 0;
  std::int64_t lastUnderruns = 0;
  std::int32_t underrunGeneration = 0;
};

Bridge::Bridge(Options options, std::string instance)
    : options_(std::move(options)), instance_(std::move(instance)), device_(options_.device) {}

void Bridge::stop(bool failed) {
  if (failed) failed_ = true;
  running = false;
}

int Bridge::run() {
  running = true;
  say(stdout, "starting pcmbridge %s\n", kVersion);
  if (!queryEngineChannels()) return 1;
  if (!initAlsa()) {
    say(stdout, "error on ALSA device init\n");
    return 1;
  }
  if (!configureFifos()) return 1;

  say(stdout, "starting dep threads\n");
  installSignal();
  std::vector<std::jthread> tasks;
  tasks.emplace_back([this] { alsaInputTask(); });
  tasks.emplace_back([this] { alsaOutputTask(); });
  tasks.emplace_back([this] { engineTask(true); });
  tasks.emplace_back([this] { engineTask(false); });

  say(stdout, "track reset\n");
  sleepMs(500);
  outputFifo_.requestRecenter();
  inputFifo_.requestRecenter();
  say(stdout, "start tracking\n");
  sleepMs(500);
  outputFifo_.requestResetStats(TrackingFifo::kAllItems);
  inputFifo_.requestResetStats(TrackingFifo::kAllItems);
  outputMute_ = true;
  monitor();

  // The device and the FIFOs outlive the tasks: each leaves within one pass, an engine task
  // after at most one second in its wait.
  for (auto& task : tasks) task.join();
  device_.close();
  return failed_ ? 1 : 0;
}

bool Bridge::queryEngineChannels() {
  EngineClient client;
  if (client.connect(instance_) != 0) {
    say(stderr, "Cannot connect to DEP.\n");
    return false;
  }
  engineTransmit_ = client.header().transmitChannels;
  engineReceive_ = client.header().receiveChannels;
  say(stdout, "\nDEP out channels: %u\tDEP input channels: %u\n", engineReceive_, engineTransmit_);
  client.disconnect();
  return true;
}

bool Bridge::initAlsa() {
  device_.setPeriodSize(kPeriod);
  device_.setPeriods(static_cast<snd_pcm_uframes_t>(std::max(options_.bufferPeriods, 0)));
  return device_.start(options_.outputChannels, options_.inputChannels).has_value();
}

// Each FIFO carries the channels both sides have, so that no frame is written past its block;
// the channels left over on either side stay silent.
bool Bridge::configureFifos() {
  const int outputWidth = std::min(static_cast<int>(engineReceive_), device_.playbackChannels());
  const int inputWidth = std::min(static_cast<int>(engineTransmit_), device_.captureChannels());
  if (outputWidth != static_cast<int>(engineReceive_) || outputWidth != device_.playbackChannels() ||
      inputWidth != static_cast<int>(engineTransmit_) || inputWidth != device_.captureChannels()) {
    say(stdout,
        "carrying %d channels out (engine %u, device %d) and %d in (device %d, engine %u); the others stay silent\n",
        outputWidth, engineReceive_, device_.playbackChannels(), inputWidth, device_.captureChannels(),
        engineTransmit_);
  }
  for (auto [fifo, width] : {std::pair{&outputFifo_, outputWidth}, std::pair{&inputFifo_, inputWidth}}) {
    TrackingConfig config;
    config.channels = width;
    config.mode = 3;
    config.inputRate = config.outputRate = 48000;
    config.writerHistory = config.readerHistory = 200;
    config.targetDepth = options_.trackTarget;
    config.resyncThreshold = 0;
    config.proportionalGain = 40;
    config.integralGain = 2;
    config.softZone = 20;
    config.slewLimit = 0;
    if (fifo->configure(&config) != 1) {
      say(stderr, "cannot configure the %s FIFO\n", fifo == &outputFifo_ ? "output" : "input");
      return false;
    }
    fifo->configureStats(Chrono::kMaxBins, 0.002);
    fifo->stat(TrackingFifo::kObservedDepth).configure(Chrono::kMaxBins, Chrono::kTime, nullptr, 0, 200);
  }
  return true;
}

// The -s sleep, resumed for the time left when a signal cuts it short.
void Bridge::pauseAlsaTask() const {
  if (options_.sleepMicroseconds <= 0) return;
  timespec left{options_.sleepMicroseconds / 1'000'000, (options_.sleepMicroseconds % 1'000'000) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void Bridge::alsaInputTask() {
  const int channels = device_.captureChannels();
  if (engineTransmit_ * static_cast<std::uint32_t>(channels) == 0) {
    say(stdout, "closing alsainput thread , this DEP instance has no transmission channels\n");
    return;
  }
  setRealtimePriority("pcmbridge");
  std::vector<std::int32_t> block(static_cast<std::size_t>(kPeriod) * channels);
  while (running) {
    int n = std::min(device_.getCaptureFramesReady(), kPeriod);
    if (n <= 0) {
      pauseAlsaTask();
      continue;
    }
    const long read = device_.readFrames(block.data(), n);
    if (read > 0 && inputMute_) std::fill_n(block.begin(), read * channels, 0);
    inputFifo_.push(static_cast<int>(read), channels, 1, block.data(), 0);
  }
}

void Bridge::alsaOutputTask() {
  setRealtimePriority("pcmbridge");
  const int channels = device_.playbackChannels();
  std::vector<std::int32_t> block(static_cast<std::size_t>(kPeriod) * std::max(channels, 1));
  while (running) {
    // A negative count is an xrun just repaired: nothing to move in this pass.
    const int n = std::min(device_.getPlaybackFramesReady(), kPeriod);
    if (n <= 0) {
      pauseAlsaTask();
      continue;
    }
    outputFifo_.pop(n, channels, 1, block.data(), 0);
    if (outputMute_) std::fill_n(block.begin(), n * channels, 0);
    device_.writeFrames(block.data(), n);
  }
}

// Engine receive channels into the output FIFO, or the input FIFO into the engine's transmit
// channels three periods ahead of the engine.
void Bridge::engineTask(bool output) {
  if (!output && static_cast<std::uint32_t>(device_.captureChannels()) * engineTransmit_ == 0) {
    say(stdout, "closing DEP input thread, this DEP instance has no transmission channels\n");
    return;
  }
  EngineClient client;
  setRealtimePriority("pcmbridge");
  if (client.connect(instance_) != 0) {
    say(stderr, "Cannot connect to DEP.\n");
    stop(true);
    return;
  }
  PeriodWaiter waiter;
  waiter.openSemaphore(client.syncRecord());
  const std::uint64_t L = client.header().ringLength;
  const std::uint64_t P = client.header().periodLength;
  const int stride = static_cast<int>(L);
  const char* where = output ? " in DEP output thread at Period " : " in DEP input thread at Period ";
  std::uint64_t i = 0;
  while (running && client.active() != 0) {
    while (running && client.active() != 0 && client.periodCounter() == i) waiter.waitPeriod();
    if (!running || client.active() == 0) break;
    const std::uint64_t c = client.periodCounter();
    if (c > i + 10 || c < i) {
      std::ostringstream line;
      line << monotonicSeconds() << " SKIP " << static_cast<std::int64_t>(c - i - 1) << where << i << "\n";
      say(stdout, "%s", line.str().c_str());
      i = c - 1;
    }
    if (output) {
      outputFifo_.push(static_cast<int>(P), 1, stride, client.receiveChannel(0) + (P * i) % L, 0);
    } else if (engineTransmit_ != 0) {
      inputFifo_.pop(static_cast<int>(P), 1, stride, client.transmitChannel(0) + (P * (i + 3)) % L, 0);
    }
    ++i;
  }
  waiter.closeSemaphore();
  client.disconnect();
}

void Bridge::monitor() {
  Path paths[] = {
      {outputFifo_, outputMute_, " underruns", "unmute audio out", "reset audio out"},
      {inputFifo_, inputMute_, " input underruns", "unmute audio in", "reset audio in"},
  };
  for (auto& path : paths) {
    path.lastReset = monotonicSeconds();
    path.underrunGeneration = path.fifo.stat(TrackingFifo::kUnderrunInterval).generation();
  }
  while (running) {
    for (auto& path : paths) watch(path);
    sleepMs(outputMute_ || inputMute_ ? 200 : 400);
  }
}

void Bridge::watch(Path& path) {
  const double t = monotonicSeconds();
  const Chrono& underruns = path.fifo.stat(TrackingFifo::kUnderrunInterval);
  // A statistics reset restarts the count: what was seen before it is not counted again.
  if (const auto generation = underruns.generation(); generation != path.underrunGeneration) {
    path.underrunGeneration = generation;
    path.lastUnderruns = 0;
  }
  const std::int64_t u = underruns.count();
  const float d = path.fifo.depthEstimate();
  const double target = path.fifo.config().targetDepth;
  if (u != 0 && u != path.lastUnderruns) {
    say(stdout, "detected %lld%s\n", static_cast<long long>(u - path.lastUnderruns), path.underrunWord);
    path.lastUnderruns = u;
  }
  const double e = std::fabs(d - target);
  const double s = t - path.lastReset;
  if (path.mute && s > 2.0 && e < 20) {
    say(stdout, "%s\n", path.unmuteText);
    path.fifo.requestResetStats(TrackingFifo::kAllItems);
    path.mute = false;
  }
  if (s > 5.0 && e > 30) {
    say(stdout, "%s\n", path.resetText);
    path.mute = true;
    path.fifo.requestRecenter();
    path.lastReset = t;
  }
}

}  // namespace pcmbridge
