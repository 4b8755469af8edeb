#pragma once
// The button service's stand-in: serves ButtonService with the configuration of the front buttons
// and GPIO inputs, read back as set, the action list and the front-button flag.
//
// It starts with one front button (short press action 1, long press action 2, press bounds 1000 and
// 3000) and two GPIO inputs without entries, and offers the actions 0 "none", 1 "standby" and
// 2 "preset". SetConfiguration replaces the button ButtonId whole; SetGpio replaces the entry of
// GPIO Id that has the same TriggerValue, or adds it. A button or GPIO index that does not exist is
// refused (code UNKNOWN).

#include <functional>
#include <mutex>
#include <string>

#include "button.pb.h"
#include "fakegrpc/fake_server.h"

namespace standins {

class Button {
 public:
  struct State {
    buttonproto::Configuration configuration;
    buttonproto::Actions actions;
    bool has_frontal_button = true;
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Button(const std::string& address = "127.0.0.1:0");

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
