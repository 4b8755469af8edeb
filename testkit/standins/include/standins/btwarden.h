#pragma once
// The Bluetooth manager's stand-in: serves BTWarden with an adapter and its known devices that the
// calls change and read back. It talks to no radio. It answers as the manager does: every action
// but the two removes sends an "adapterchange" notification on the stream, its Content the
// adapter's status as JSON with the password emptied (a secret travels only where it is edited);
// SetPassword refuses (code UNKNOWN) a text shorter than 6 or longer than 20 bytes before anything
// changes; the start-up flags are only stored.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "internal_proto_btwarden.pb.h"

namespace standins {

class Btwarden {
 public:
  struct State {
    btwarden::AdapterStatus adapter;  // Password is the stored pairing PIN
    bool power_on_boot = true;
    bool discoverable_on_boot = false;
    std::vector<btwarden::DeviceInfo> devices;  // found by Mac
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Btwarden(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  void Edit(const std::function<void(State&)>& change);
  // Sends `notification` to every open notification stream.
  void Notify(const btwarden::BluetoothNotification& notification);

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
