#pragma once
// The D-Bus peers of the development stack: a private bus, the BlueZ mock (hci0, one phone),
// connmand managing the veth eth0 (its cable in), the systemd mock, and the Avahi pair with two
// sample amplifiers on the other side.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "buspeers/avahi.h"
#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"

namespace buspeers {

class Stack {
 public:
  // Moves the process into namespaces of its own first: call it before any thread starts.
  static basekit::Result<std::unique_ptr<Stack>> Start();

  // "bus <address>", then one line per peer.
  std::vector<std::string> Lines() const;

 private:
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<DbusMock> bluez_;
  std::unique_ptr<Connmand> connmand_;
  std::unique_ptr<DbusMock> systemd_;
  std::unique_ptr<AvahiPair> avahi_;
  std::vector<Announcement> amplifiers_;
};

}  // namespace buspeers
