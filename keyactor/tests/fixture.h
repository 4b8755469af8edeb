#pragma once
// What keyactor's tests share: a log that keeps its lines, a bounded wait, and the executor over
// its peers (simhal, the player's stand-in, a fake Bluetooth manager and a fake hub that relays
// every notification to its subscribers with a host name in front of the path, as the hub does).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "src/executor.h"
#include "src/peers.h"
#include "standins/tuneplay.h"

namespace keyactor::testing {

using namespace std::chrono_literals;

template <class Pred>
bool WaitUntil(Pred pred) {
  // Polls for up to 20 s on the steady clock, so a change of the wall clock cannot cut the wait
  // short.
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One more look after the deadline catches a condition that came true during the last sleep.
  return pred();
}

class Lines {
 public:
  Lines() { log.SetLevel(basekit::LogLevel::kDebug); }
  bool Has(std::string_view text) const {
    std::lock_guard guard(mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int Count(std::string_view text) const {
    std::lock_guard guard(mutex_);
    int n = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;

 public:
  // The sink captures this and uses mutex_ and lines_, so log is declared after them: they exist
  // before the first line arrives and are still there when the logger is destroyed.
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard guard(mutex_);
                        lines_.emplace_back(line);
                      }};
};

// Full gRPC method names, "/package.Service/Method". They are plain strings, so a rename in the
// proto has to be repeated here by hand.
inline constexpr const char* kStream = "/protofiles.NotificationService/OpenNotificationStream";
inline constexpr const char* kBroadcast = "/protofiles.NotificationService/BroadcastNotification";

class Rig {
 public:
  struct Config {
    std::string scheme{};            // the scheme file keyactor reads; empty: simhal's own
    const char* settings = nullptr;  // keyactor.json before the start; nullptr: none
    std::string hal_address{};       // another hardware daemon than simhal
  };

  Rig() : Rig(Config{}) {}
  explicit Rig(const Config& config) {
    // The relay is set before simhal and the executor start, so their first broadcast already
    // finds it.
    hub.On<protofiles::Notification, protofiles::EmptyMessage>(
        kBroadcast, [this](const protofiles::Notification& n) -> fakegrpc::Answer<protofiles::EmptyMessage> {
          protofiles::Notification relayed = n;
          // A path "x" arrives as "amp.x", so a receiver cannot compare the whole path with the
          // one that was sent.
          relayed.set_path("amp." + n.path());
          hub.Push(kStream, relayed);
          return protofiles::EmptyMessage();
        });
    auto started = simhal::SimHal::Start({.notification_address = hub.Address()});
    if (!started) throw std::runtime_error(started.error().Text());
    hal = std::move(*started);
    // Both files have to be in place before Executor::Create is given their paths. No parameters
    // file is written here.
    folder.Put("scheme.json", config.scheme.empty() ? basekit::ReadFile(std::string(VANTREL_SOURCE_DIR) +
                                                                        "/testkit/simhal/fixtures/scheme.json")
                                                          .value()
                                                    : config.scheme);
    if (config.settings != nullptr) folder.Put("keyactor.json", config.settings);
    // With hal_address set, the executor talks to that address while simhal still runs, and
    // SetValues goes on reading simhal's calls.
    peers = std::make_unique<Peers>(PeerAddresses{.player = player.Address(),
                                                  .hal = config.hal_address.empty() ? hal->Address() : config.hal_address,
                                                  .bluetooth = bluetooth.Address(),
                                                  .notification = hub.Address()});
    auto made = Executor::Create({.debounce_ms = 100,
                                  .initial_step = 1.0f,
                                  .scheme_path = folder.PathOf("scheme.json"),
                                  .config_path = folder.PathOf("keyactor.json"),
                                  .param_path = folder.PathOf("keyactorParam.json")},
                                 *peers, lines.log, clock);
    if (!made) throw std::runtime_error(made.error().Text());
    ex = std::move(*made);
    // A notification pushed before the stream is open would have no subscriber, and a test that
    // waits for it would time out.
    if (!hub.WaitForStreams(kStream, 1)) throw std::runtime_error("the executor did not subscribe");
  }

  ~Rig() {
    // The loops are closed and the executor destroyed while the peers, the log and the clock still
    // exist.
    ex->CloseLoopsOnErrors();
    ex.reset();
  }

  std::string Settings() const { return folder.Read("keyactor.json"); }
  std::string Params() const { return folder.Read("keyactorParam.json"); }

  // The gain the executor holds for a block.
  float Gain(const std::string& section, const std::string& channel, const std::string& parameter = "GAIN") const {
    for (const VolumeBlock& b : ex->AllVolumeBlocks()) {
      if (b.section == section && b.channel == channel) return b.Get(parameter);
    }
    // Stands for "no such block". A wait on Gain then simply keeps polling, so a test must not use
    // -1000 as a real gain.
    return -1000;
  }

  // Sets a gain on the DSP and waits until its notification has reached the executor.
  void SetDsp(const std::string& channel, float gain) {
    auto set = peers->SetGain("OUTPUT", channel, "VOLUME01", gain, In(5s));
    if (!set) throw std::runtime_error(set.error().Text());
    // The executor must already hold a block for this channel, or the wait runs its full 20 s and
    // throws. The comparison is exact, so choose gains that a float holds exactly, such as -6.5.
    if (!WaitUntil([&] { return Gain("OUTPUT", channel) == gain; })) throw std::runtime_error("no notification");
  }

  std::vector<std::string> SetValues() const {
    std::vector<std::string> out;
    for (const auto& call : hal->Calls("SetValue")) out.push_back(call.request);
    return out;
  }

  // Destruction runs in reverse order of declaration: what the executor uses stands above it, and
  // the hub outlives simhal, which sends to it.
  progtest::TempFolder folder{"keyactor_rig"};
  Lines lines;
  fakegrpc::FakeServer hub;
  fakegrpc::FakeServer bluetooth;
  standins::Tuneplay player;
  std::unique_ptr<simhal::SimHal> hal;
  std::unique_ptr<Peers> peers;
  basekit::ManualClock clock;
  std::unique_ptr<Executor> ex;
};

}  // namespace keyactor::testing
