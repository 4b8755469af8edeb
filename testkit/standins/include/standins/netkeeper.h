#pragma once
// The network manager's stand-in: serves ServiceManager and TechnologyManager on one server, with
// an Ethernet service and two Wi-Fi networks, the technologies "Wired" and "WiFi", the host name,
// the access point and IPv4 forwarding, each read back as set. Both subscriptions start with the
// whole list and send it again, whole, whenever it changes.
//
// It answers where the real network manager would: an unknown service id is refused with
// "service <id> not found" (code NOT_FOUND), an unknown technology with "technology <name> not
// found", an invalid host name with the manager's own text. A scan makes the network "Cafe" appear.
// The access point's pass phrase is given only by GetAPWifiInfo: the technology lists carry it
// empty, as the manager's do.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "netservices.pb.h"
#include "technology.pb.h"

namespace standins {

class Netkeeper {
 public:
  struct AccessPoint {
    std::string name = "SIMAMP-0000001";
    std::string passphrase;
    std::string prefix = "AMP-";
  };
  struct State {
    std::vector<netkeeper::Service> services;  // found by id
    std::vector<netkeeper::Technology> technologies;
    std::vector<netkeeper::MacAddress> interfaces;
    std::string hostname = "amplifier";
    AccessPoint access_point;
    bool forwarding = false;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Netkeeper(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  // Changes the state as a test needs it; a changed list goes out on its subscription.
  void Edit(const std::function<void(State&)>& change);

 private:
  void Change(const std::function<void(State&)>& change);
  // Serves a method that changes the state through Change; `apply` may refuse.
  template <class Req, class Rep>
  void ServeChange(std::string_view service, std::string_view name, std::function<grpc::Status(State&, const Req&)> apply);

  std::mutex change_mutex_;  // one change and its sending at a time, so the streams end on the last state
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
