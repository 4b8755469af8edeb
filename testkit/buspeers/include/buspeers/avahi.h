#pragma once
// AvahiPair: two avahi-daemons that see each other over mDNS. The "device" daemon runs in the test's
// network namespace on the test's private bus, as the device's own daemon would. The "other
// amplifiers" daemon runs in a second network namespace with a bus of its own, reached over a veth
// pair whose device-side end the test names ("eth0", "tether"). Devices are published on the other
// side through its EntryGroups, each with an address record of its own.
//
//   auto bus = buspeers::PrivateBus::Start();
//   auto avahi = buspeers::AvahiPair::Start(**bus, {.device_interface = "eth0"});
//   (*avahi)->Publish({.name = "amp-1", .host = "amp-1", .address = "10.250.0.11", .port = 4569,
//                      .txt = {R"({"model":"X4"})"}});

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "buspeers/private_bus.h"
#include "dbuskit/bus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {

struct AvahiOptions {
  std::string device_interface = "eth0";  // the device side's end of the veth pair
  bool ipv6 = false;                      // use-ipv6 of both daemons
};

struct Announcement {
  std::string name;                     // the service instance name
  std::string host;                     // its host name, without ".local"
  std::string address;                  // the host's address record (IPv4 or IPv6)
  uint16_t port = 4569;
  std::vector<std::string> txt;         // TXT strings, in the order given to AddService
  std::string type = "_vantrel._tcp";
};

class AvahiPair {
 public:
  // Refused outside a network namespace of the kit's own.
  static basekit::Result<std::unique_ptr<AvahiPair>> Start(const PrivateBus& device_bus, AvahiOptions options = {});
  ~AvahiPair();

  // Publishes the service on the other side; a host already published keeps its address record.
  basekit::Result<void> Publish(const Announcement& announcement);
  // Removes the service instance `name` (its host's address record stays).
  basekit::Result<void> Withdraw(const std::string& name);

  // The other side's bus and the device-side interface name.
  const PrivateBus& OtherBus() const { return *other_bus_; }
  const std::string& DeviceInterface() const { return options_.device_interface; }
  // The daemons' logs, for error texts.
  std::string Logs() const;

 private:
  explicit AvahiPair(AvahiOptions options) : options_(std::move(options)) {}
  basekit::Result<void> StartDaemons(const PrivateBus& device_bus);
  basekit::Result<std::string> NewEntryGroup();

  AvahiOptions options_;
  progtest::TempFolder folder_{"buspeers_avahi"};
  std::unique_ptr<PrivateBus> other_bus_;
  std::unique_ptr<dbuskit::Bus> other_connection_;
  std::unique_ptr<progtest::Program> device_daemon_;
  std::unique_ptr<progtest::Program> other_daemon_;
  std::map<std::string, std::string> host_groups_;     // host -> entry group of its address record
  std::map<std::string, std::string> service_groups_;  // instance name -> its entry group
};

}  // namespace buspeers
