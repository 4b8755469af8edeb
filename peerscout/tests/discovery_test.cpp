// The discovery manager against real avahi-daemons: what it lists, drops, finds and loses.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fixture.h"

namespace peerscout {
namespace {

using namespace std::chrono_literals;
using testing_support::DiscoveryFixture;

class Discovery : public DiscoveryFixture {};

TEST_F(Discovery, TxtOfEachDeviceAsTheResolutionGivesIt) {
  StartPeers();
  struct Case {
    std::string host;
    std::vector<std::string> txt;  // in AddService order; resolution gives them reversed
    std::string model, version, serial;
    int32_t in, out;
  };
  const Case cases[] = {
      {"all-keys", {R"({"model":"VT-8","osversion":"1.4.0","serial":"S1","in":8,"out":16})"}, "VT-8", "1.4.0", "S1", 8, 16},
      {"no-txt", {}, "", "", "", 4, 4},
      {"key-value", {"model=VT-4"}, "", "", "", 4, 4},
      {"only-serial", {R"({"serial":"S4"})"}, "", "", "S4", 4, 4},
      {"string-number", {R"({"model":"M","in":"8"})"}, "", "", "", 4, 4},
      {"letter-cases", {R"({"MODEL":"VT-8","OsVersion":"2.0","Serial":"S6","IN":2,"Out":6})"}, "VT-8", "2.0", "S6", 2, 6},
      {"second-ignored", {R"({"model":"second"})", R"({"model":"first"})"}, "first", "", "", 4, 4},
  };
  std::set<std::string> want;
  int n = 11;
  for (const auto& c : cases) {
    const std::string address = "10.250.0." + std::to_string(n++);
    Publish(c.host, address, c.txt);
    want.insert(address);
  }
  StartManager();
  std::set<std::string> listed;
  while (listed != want) {
    auto next = Next();
    ASSERT_TRUE(next) << "not every device was found\n" << avahi_->Logs();
    listed = std::set<std::string>(next->ips.begin(), next->ips.end());
  }
  const DiscoveryResult result = manager_->Discovered();
  n = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string address = "10.250.0." + std::to_string(n++);
    const auto device = std::find_if(result.devices().begin(), result.devices().end(),
                                     [&](const DiscoveredService& d) { return d.ip() == address; });
    ASSERT_NE(device, result.devices().end());
    EXPECT_EQ(device->hostname(), c.host + ".local");
    EXPECT_EQ(device->interface(), "eth0");
    EXPECT_EQ(device->port(), 4569);
    EXPECT_EQ(device->model(), c.model);
    EXPECT_EQ(device->version(), c.version);
    EXPECT_EQ(device->serial(), c.serial);
    EXPECT_EQ(device->inchannels(), c.in);
    EXPECT_EQ(device->outchannels(), c.out);
  }
}

TEST_F(Discovery, DevicesOnlyBehindTetherOrOnlyWithIPv6AreNeverListed) {
  StartPeers({.device_interface = "eth0", .ipv6 = true});
  Publish("v6-only", "fd00::21");
  Publish("v4", "10.250.0.21");
  StartManager();
  ASSERT_TRUE(WaitForList({"10.250.0.21"})) << avahi_->Logs();
  // Passes go on; the IPv6 device, resolved in each of them, never joins the list.
  for (int pass = 0; pass < 3; ++pass) {
    auto next = notified_.ReceiveFor(1s);
    EXPECT_FALSE(next) << "the list changed: " << (next ? next->ips.size() : 0) << " devices";
  }
  EXPECT_EQ(testing_support::IpsOf(manager_->Discovered()), std::vector<std::string>{"10.250.0.21"});
}

TEST_F(Discovery, ADeviceSeenOnlyThroughTetherIsNeverListed) {
  StartPeers({.device_interface = "tether"});
  Publish("behind-tether", "10.250.0.31");
  StartManager();
  // Its announcement reaches the device's daemon (a browser of our own sees it) ...
  auto device = bus_->Connect().value();
  auto items = device->Subscribe(dbuskit::SignalRule({{"member", "ItemNew"}})).value();
  ASSERT_TRUE(device->Call({"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"}, "ServiceBrowserNew",
                           {dbuskit::Value::Int32(-1), dbuskit::Value::Int32(0), dbuskit::Value::String(kServiceName),
                            dbuskit::Value::String("local"), dbuskit::Value::Uint32(0)}));
  ASSERT_TRUE(items->Messages().ReceiveFor(60s)) << avahi_->Logs();
  // ... and over several passes the manager lists nothing.
  EXPECT_FALSE(notified_.ReceiveFor(3s));
  EXPECT_EQ(manager_->Discovered().devices_size(), 0);
}

TEST_F(Discovery, AnEntryKeepsItsFirstSightingAndComesBackAtTheEnd) {
  StartPeers();
  Publish("amp-a", "10.250.0.41", {R"({"serial":"A"})"}, kServiceName, 5001, "amp-a one");
  Publish("amp-b", "10.250.0.42");
  StartManager();
  std::set<std::string> listed;
  while (listed.size() < 2) {
    auto next = Next();
    ASSERT_TRUE(next) << avahi_->Logs();
    listed = std::set<std::string>(next->ips.begin(), next->ips.end());
  }
  // A second instance on amp-a's address changes nothing: no entry, no message.
  Publish("amp-a", "10.250.0.41", {R"({"serial":"A2"})"}, kServiceName, 5002, "amp-a two");
  EXPECT_FALSE(notified_.ReceiveFor(2s));
  auto result = manager_->Discovered();
  ASSERT_EQ(result.devices_size(), 2);
  for (const auto& device : result.devices()) {
    if (device.ip() == "10.250.0.41") {
      EXPECT_EQ(device.port(), 5001);
    }
  }
  // Withdrawn for a pass: lost; back: found again, at the end of the list.
  const std::vector<std::string> order = testing_support::IpsOf(result);
  const std::string first = order[0], second = order[1];
  ASSERT_TRUE(avahi_->Withdraw(first == "10.250.0.41" ? "amp-a one" : "amp-b"));
  if (first == "10.250.0.41") {
    ASSERT_TRUE(avahi_->Withdraw("amp-a two"));
  }
  ASSERT_TRUE(WaitForList({second}));
  if (first == "10.250.0.41") {
    Publish("amp-a", "10.250.0.41", {}, kServiceName, 5001, "amp-a one");
  } else {
    Publish("amp-b", "10.250.0.42");
  }
  EXPECT_TRUE(WaitForList({second, first}));
}

TEST_F(Discovery, ThreeNewDevicesInOnePassSendThreeMessagesEachOneLonger) {
  StartPeers();
  for (int i = 1; i <= 3; ++i) Publish("new-" + std::to_string(i), "10.250.0.5" + std::to_string(i));
  // All three are announced to the device's daemon before the manager's first pass.
  auto device = bus_->Connect().value();
  auto items = device->Subscribe(dbuskit::SignalRule({{"member", "ItemNew"}})).value();
  ASSERT_TRUE(device->Call({"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"}, "ServiceBrowserNew",
                           {dbuskit::Value::Int32(-1), dbuskit::Value::Int32(0), dbuskit::Value::String(kServiceName),
                            dbuskit::Value::String("local"), dbuskit::Value::Uint32(0)}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(items->Messages().ReceiveFor(60s)) << avahi_->Logs();
  StartManager();
  for (size_t length = 1; length <= 3; ++length) {
    auto next = Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ips.size(), length);
  }
}

TEST_F(Discovery, TheFirstItemOfANewBrowserIsNeverLost) {
  StartPeers();
  Publish("steady", "10.250.0.61");
  StartManager(100);
  ASSERT_TRUE(WaitForList({"10.250.0.61"})) << avahi_->Logs();
  // Each pass makes a new browser, whose first items may come before its path is known to us.
  for (int pass = 0; pass < 20; ++pass) {
    auto seen = passes_.ReceiveFor(60s);
    ASSERT_TRUE(seen) << "passes stopped after " << pass;
    if (seen->empty()) continue;  // the pass that ended before the first find
    EXPECT_EQ(*seen, std::vector<std::string>{"10.250.0.61"}) << "pass " << pass;
  }
  EXPECT_FALSE(notified_.TryReceive()) << "the device was lost and found again";
}

}  // namespace
}  // namespace peerscout
