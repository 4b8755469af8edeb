#pragma once
// The cloud link's stand-in: serves CloudlinkService with a state that the setters change and the
// getters read back. It reaches no cloud. It refuses (code UNKNOWN) as the cloud link does: a report
// interval outside 5 to 3600 s, "value not valid (allowed 5-3600)"; a start-up delay outside 5 to
// 30 s, "value not valid (allowed 5-30)"; the telemetry, "client not connected", until a test (or
// the development stack) sets `connected`.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cloudlink.pb.h"
#include "fakegrpc/fake_server.h"

namespace standins {

class Cloudlink {
 public:
  struct State {
    std::int32_t report_interval = 60;  // seconds
    std::int32_t startup_delay = 5;     // seconds
    bool bootstrapped = false;
    bool connected = false;  // the client exists and is connected
    std::string website = "https://cloud.invalid";
    cloudlinkproto::TelemetryData telemetry;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Cloudlink(const std::string& address = "127.0.0.1:0");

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
