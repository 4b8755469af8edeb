#pragma once
// The Avahi server on the system bus, as discovery uses it: service browsers, resolution, interface
// names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "dbuskit/bus.h"

namespace peerscout {

// One ItemNew of a service browser.
struct BrowsedItem {
  int32_t interface = -1;
  int32_t protocol = -1;
  std::string name;
  std::string type;
  std::string domain;
};

// What ResolveService answers.
struct ResolvedService {
  int32_t interface = -1;
  std::string name;
  std::string host;
  std::string address;
  uint16_t port = 0;
  std::vector<std::string> txt;  // in the order the resolution gives them
};

class AvahiClient {
 public:
  // Subscribes to every browser's ItemNew, then checks that Avahi answers on the bus.
  static basekit::Result<std::unique_ptr<AvahiClient>> Create(std::shared_ptr<dbuskit::Bus> bus);

  // A browser of `type` on any interface, over IPv4, in "local"; its object path.
  basekit::Result<std::string> ServiceBrowserNew(const std::string& type);
  // The next ItemNew of `browser` already received, without waiting; items of other browsers are
  // passed over.
  std::optional<BrowsedItem> NextItem(const std::string& browser);
  basekit::Result<ResolvedService> ResolveService(const BrowsedItem& item);
  basekit::Result<std::string> InterfaceName(int32_t index);
  basekit::Result<void> Free(const std::string& browser);

 private:
  AvahiClient(std::shared_ptr<dbuskit::Bus> bus, std::unique_ptr<dbuskit::Subscription> items)
      : bus_(std::move(bus)), items_(std::move(items)) {}

  std::shared_ptr<dbuskit::Bus> bus_;
  // Made before any browser: Avahi may send a browser's first items before ServiceBrowserNew's
  // reply, and a match added after the reply would lose the devices that are already present.
  std::unique_ptr<dbuskit::Subscription> items_;
};

}  // namespace peerscout
