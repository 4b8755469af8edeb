#pragma once
// The network management daemon's stand-in: serves NetwardenService with interfaces (ports),
// connections, the host name, the port mode and link-local addressing, each read back as set. Both
// streams start with the current list and send it again whenever it changes.
//
// It starts with two wired ports, "lan2" (idle) and "lan3" (ready, DHCP, 192.168.1.50/24): the
// connection named "lan3" with an IPv4 address is what cloudlink reports as the wired connection.
//
// Connect configures the named connection from the fields the client gave and marks it "ready":
// IPv4 when set (an empty address list keeps the addresses a DHCP lease gave), name servers and
// credentials when not empty. Disconnect marks it "idle". An unknown connection name and an empty
// host name are refused (code UNKNOWN).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "netwarden.pb.h"

namespace standins {

class Netwarden {
 public:
  struct State {
    std::vector<netwarden::Technology> technologies;
    std::vector<netwarden::Service> services;  // found by Name
    std::string hostname = "amplifier";
    std::string port_mode = "single";  // "single", "bridge" or "gateway"
    bool link_local = true;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Netwarden(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  // Changes the state as a test needs it; a changed list goes out on its stream.
  void Edit(const std::function<void(State&)>& change);

 private:
  // Runs `change` under the lock, then sends each list that it changed.
  void Change(const std::function<void(State&)>& change);
  // Serves a method that changes the state through Change; `apply` may refuse.
  template <class Req>
  void ServeChange(std::string_view name, std::function<grpc::Status(State&, const Req&)> apply);

  std::mutex change_mutex_;  // one change and its sending at a time, so the streams end on the last state
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
