#pragma once
// The cached lists of ConnMan's technologies and services, in the order they were loaded (services
// that appear later at the end), and their conversion into the Technologies and Services replies.
// Callers hold the cache's lock while they use a list; a conversion copies the messages, so its reply
// can be sent after the lock is released.

#include <map>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "src/connman/records.h"
#include "src/utils/counters.h"

namespace netkeeperd::connman {

class ServiceList {
 public:
  std::vector<ServiceRecord>& Records() { return records_; }
  const std::vector<ServiceRecord>& Records() const { return records_; }

  ServiceRecord* FindByPath(const std::string& path);
  ServiceRecord* FindByName(const std::string& name);
  int IndexOfByPath(const std::string& path) const;
  // Removes the first service with the path, keeping the others' order; whether one was removed.
  bool RemoveByPath(const std::string& path);

  netkeeper::Services ConvertToProto() const;
  std::string String() const;

 private:
  std::vector<ServiceRecord> records_;
};

// What a technology conversion adds to the cached messages, besides ConnMan's own properties.
struct TechnologyExtras {
  std::map<std::string, std::string>* macs = nullptr;        // technology name -> hardware address
  const utils::InterfaceCounters* counters = nullptr;        // interface name -> bytes
  bool ipv4_forwarding = false;                              // one query for the whole conversion
  std::map<std::string, std::string> (*list_interfaces)() = nullptr;  // interface -> address
};

class TechnologyList {
 public:
  std::vector<TechnologyRecord>& Records() { return records_; }
  const std::vector<TechnologyRecord>& Records() const { return records_; }

  TechnologyRecord* Find(const std::string& path);
  TechnologyRecord* FindByName(const std::string& name);

  // Writes the hardware address, the traffic of "eth0" (Wired) and "wlan0" (WiFi) in mebibytes and the
  // forwarding flag into the cached messages, then copies them; every copy's tethering pass phrase is
  // empty, since these replies and snapshots are relayed to clients that must not see it.
  netkeeper::Technologies ConvertToProto(const TechnologyExtras& extras);
  // One line per technology, the tethering pass phrase left out.
  std::string String() const;

 private:
  std::vector<TechnologyRecord> records_;
};

// The system's network interfaces and their hardware addresses ("aa:bb:cc:dd:ee:ff"; empty for one
// without, such as the loopback), in the system's order.
struct Interface {
  std::string name;
  std::string hardware_address;
};
basekit::Result<std::vector<Interface>> SystemInterfaces();
// The same, by name; empty when the system cannot list them.
std::map<std::string, std::string> ListInterfaces();

}  // namespace netkeeperd::connman
