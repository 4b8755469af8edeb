#pragma once
// DiscoveryManager: the state of discovery. A routine browses the service type over Avahi every
// Timeout milliseconds, resolves what it finds, and keeps the list of the devices present, in the
// order they were first found; every device found or lost is told to onNotify with the whole list.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"
#include "peerscout.pb.h"
#include "src/avahi.h"

namespace peerscout {

inline constexpr const char* kServiceName = "_vantrel._tcp";
inline constexpr int32_t kTimeout = 2000;
inline constexpr const char* kNotAvailable = "discovery is not available: Avahi cannot be reached";

struct DiscoverySettings {
  bool running = true;
  std::string service_name = kServiceName;
  int32_t timeout = kTimeout;  // milliseconds
};

struct DiscoveryOptions {
  // The wait before the first connection to the bus; the program always waits 20 s.
  std::chrono::milliseconds start_delay{20000};
  // The system bus connection.
  std::function<basekit::Result<std::shared_ptr<dbuskit::Bus>>()> connect = [] { return dbuskit::Bus::System(); };
  // The settings at start; the program keeps the defaults.
  DiscoverySettings initial;
  // Told the accepted instances of every pass, for tests that count passes; none in the program.
  std::function<void(const std::vector<DiscoveredService>&)> on_pass;
};

// True when `address` parses as an IP address and holds no ":".
bool ValidateIPv4(const std::string& address);

class DiscoveryManager {
 public:
  using Notify = std::function<void(const DiscoveryResult&)>;

  // Starts init on a task of its own and returns at once. onNotify runs on the routine's task.
  DiscoveryManager(Notify on_notify, basekit::Logger& log, basekit::Clock& clock, DiscoveryOptions options = {});
  ~DiscoveryManager();
  DiscoveryManager(const DiscoveryManager&) = delete;
  DiscoveryManager& operator=(const DiscoveryManager&) = delete;

  DiscoveryResult Discovered() const;
  DiscoverySettings Settings() const;

  // Stops a running routine (it ends after the pass in progress) or starts one when none runs;
  // "discovery routine is already in selected state" otherwise.
  basekit::Result<void> SetRunning(bool want);
  // Stops discovery, stores the type and the timeout as given, and with `running` starts it again once
  // the old routine has ended; the result is the stop's.
  basekit::Result<void> ChangeSettings(bool running, const std::string& service_name, int32_t timeout);

 private:
  enum class Avahi { kWaiting, kReady, kUnreachable };

  void Init(std::stop_token stop, std::chrono::milliseconds delay);
  void StartRoutineLocked();
  void Routine(std::stop_token stop);
  std::vector<DiscoveredService> Pass(std::stop_token stop, const std::string& service_name, int32_t timeout);
  void Found(const std::vector<DiscoveredService>& pass);
  void Lost(const std::vector<DiscoveredService>& pass);
  DiscoveryResult ResultLocked() const;

  const Notify on_notify_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  const DiscoveryOptions options_;

  mutable std::mutex mutex_;       // guards everything below but the channel and the tasks
  std::condition_variable ended_;  // a routine has ended
  DiscoverySettings settings_;
  std::vector<DiscoveredService> discovered_;
  Avahi avahi_state_ = Avahi::kWaiting;
  std::unique_ptr<AvahiClient> avahi_;  // set once by init, used by the one routine

  basekit::Channel<bool> stop_requests_{10};
  std::mutex settings_call_;  // ChangeSettings calls, one at a time
  std::jthread routine_;
  std::jthread init_;
};

}  // namespace peerscout
