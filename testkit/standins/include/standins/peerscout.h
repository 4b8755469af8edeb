#pragma once
// The discovery service's stand-in: serves PeerscoutService with a list of found devices and the
// discovery settings. It browses nothing; a test (or the development stack) edits the list. Its
// stream sends the whole list when opened and again after each change. SetSettings answers as the
// discovery service does: it stops discovery, stores the service type and the timeout unchecked,
// starts again when asked to run, and answers the stop's refusal (code UNKNOWN, "discovery routine
// is already in selected state") when discovery was not running.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "peerscout.pb.h"

namespace standins {

class Peerscout {
 public:
  struct State {
    std::vector<peerscout::DiscoveredService> devices;
    bool running = true;
    std::string service_string = "_vantrel._tcp";
    int timeout = 2000;  // milliseconds
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Peerscout(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  // Changes the state; the list as it then is goes to every open stream.
  void Edit(const std::function<void(State&)>& change);

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
