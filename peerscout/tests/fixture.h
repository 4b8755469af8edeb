#pragma once
// A discovery manager in this process against the Avahi pair of buspeers, with no start delay and a
// Timeout of 300 ms; every notification it gives is kept, with the Running flag at that moment.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"
#include "buspeers/avahi.h"
#include "buspeers/private_bus.h"
#include "src/discovery.h"
#include "src/subscribers.h"

namespace peerscout::testing_support {

struct Notified {
  std::vector<std::string> ips;
  bool running = false;
};

std::vector<std::string> IpsOf(const DiscoveryResult& result);

class DiscoveryFixture : public ::testing::Test {
 protected:
  // Starts the bus and the Avahi pair; the manager starts with StartManager.
  void StartPeers(buspeers::AvahiOptions options = {});
  void StartManager(int32_t timeout = 300);
  void Publish(const std::string& host, const std::string& address, std::vector<std::string> txt = {},
               const std::string& type = kServiceName, uint16_t port = 4569, const std::string& name = "");
  // The next notification, or nothing after 60 s.
  std::optional<Notified> Next();
  // Notifications until one lists exactly `ips`; false when none does within 60 s.
  bool WaitForList(const std::vector<std::string>& ips);

  std::unique_ptr<buspeers::PrivateBus> bus_;
  std::unique_ptr<buspeers::AvahiPair> avahi_;
  std::vector<std::string> log_lines_;
  std::mutex log_mutex_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(log_mutex_);
                         log_lines_.emplace_back(line);
                       }};
  basekit::RealClock clock_;
  basekit::Channel<Notified> notified_{100000};
  basekit::Channel<std::vector<std::string>> passes_{100000};  // the addresses each pass accepted
  std::unique_ptr<DiscoveryManager> manager_;
  std::atomic<DiscoveryManager*> manager_for_notify_{nullptr};  // set once the manager is built
  Subscribers* forward_to_ = nullptr;  // also told every result, when set before StartManager
};

}  // namespace peerscout::testing_support
