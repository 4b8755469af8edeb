// The priority rule with the real connmanctl against the ConnMan stand-in (Debian's connmand falls back
// to 169.254 only after a minute or more, too slow for a test).

#include "src/connman/priority.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"

namespace netkeeperd::connman {
namespace {

using dbuskit::Value;

const std::string kEthernet = "ethernet_0a0b0c0d0e0f_cable";
// Both ids hold letters, digits and underscores alone, in contrast to "eth-0" in the cases below.
const std::string kWifi = "wifi_0a0b0c0d0e0f_486f6d65_managed_psk";

// With no method given, the record has no ipv4 message at all, and the address argument is not
// used.
ServiceRecord Service(const std::string& id, const std::string& type, const std::string& state,
                      const std::string& method = "", const std::string& address = "") {
  ServiceRecord record{"/net/connman/service/" + id, {}};
  record.message.set_id(id);
  record.message.set_type(type);
  record.message.set_state(state);
  if (!method.empty()) {
    record.message.mutable_ipv4()->set_method(method);
    record.message.mutable_ipv4()->set_address(address);
  }
  return record;
}

TEST(Priority, WifiBeforeASelfAssignedEthernetAndEthernetBeforeWifiOtherwise) {
  auto bus = buspeers::PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  auto standin = buspeers::DbusMock::ConnmanWifi(**bus);
  ASSERT_TRUE(standin) << standin.error().Text();
  // connmanctl reaches the system bus through the environment, as on the board.
  ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", (*bus)->Address().c_str(), 1), 0);
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});

  struct Case {
    std::string name;
    std::vector<ServiceRecord> services;
    // The service to move comes first, the one it is placed before comes second; nullopt means
    // that nothing moves.
    std::optional<std::pair<std::string, std::string>> moved;
  };
  // Types, states and the method match whatever their case, as "WiFi", "READY" and "AUTO" show.
  // The self-assigned check looks at the start of the text: "169.2540.1.1" is no IPv4 address, yet
  // it begins with "169.254" and puts Wi-Fi first.
  const Case cases[] = {
      {"AUTO 169.254", {Service(kEthernet, "ethernet", "ready", "AUTO", "169.254.12.7"), Service(kWifi, "wifi", "ready")},
       std::pair{kWifi, kEthernet}},
      {"dhcp", {Service(kEthernet, "ethernet", "ready", "dhcp", "192.168.1.20"), Service(kWifi, "WiFi", "READY")},
       std::pair{kEthernet, kWifi}},
      {"169.2540 counts", {Service(kEthernet, "Ethernet", "ready", "auto", "169.2540.1.1"), Service(kWifi, "wifi", "ready")},
       std::pair{kWifi, kEthernet}},
      {"online is not ready", {Service(kEthernet, "ethernet", "ready", "dhcp", "192.168.1.20"), Service(kWifi, "wifi", "online")},
       std::nullopt},
      {"no ethernet", {Service(kWifi, "wifi", "ready")}, std::nullopt},
      {"an id with other characters", {Service("eth-0", "ethernet", "ready", "dhcp", "10.0.0.2"), Service(kWifi, "wifi", "ready")},
       std::nullopt},
  };
  size_t recorded = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceList list;
    list.Records() = c.services;
    const auto ids = ConnectionPriority(list, log);
    EXPECT_EQ(ids, c.moved);
    if (!ids) continue;
    ApplyConnectionPriority(*ids, "/usr/bin/connmanctl", log);
    auto moves = (*standin)->Call("/", "net.connman.Mock", "Moves").value();
    ASSERT_EQ(moves.at(0).Children().size(), ++recorded) << (*standin)->Log();
    // The newest move is the last entry, and its two paths must be in the same order as the pair
    // of ids.
    EXPECT_EQ(moves.at(0).Children().back(),
              Value::Struct({Value::ObjectPath("/net/connman/service/" + ids->first),
                             Value::ObjectPath("/net/connman/service/" + ids->second)}));
  }
}

}  // namespace
}  // namespace netkeeperd::connman
