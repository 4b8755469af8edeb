#pragma once
// The NDI streamer's stand-in: serves NdiService with a state that the calls change and read back.
// It receives nothing; a connection is the selected source and the flags. It answers as the
// streamer does where they meet: Connect to an identifier of no source fails NOT_FOUND "Source not
// found"; Connect while reception is on, and SetRunning with no source selected, fail INTERNAL
// ("Ehi bro, I'm already connected!.", "No source selected"). It does not space the calls in time
// as the streamer does.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "ndi-proto.pb.h"

namespace standins {

class Ndi {
 public:
  struct State {
    bool running = false;
    bool find = false;
    bool connected = false;
    std::vector<ndiproto::NdiSource> sources;  // found by Id
    std::optional<ndiproto::NdiSource> current;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Ndi(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  void Edit(const std::function<void(State&)>& change);

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
