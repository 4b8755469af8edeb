// The Avahi pair: what is published on the other side is found and resolved from the test's own
// namespace through the device's avahi-daemon, as peerscout does it.

#include "buspeers/avahi.h"

#include <gtest/gtest.h>

#include "buspeers/private_bus.h"

namespace buspeers {
namespace {

using dbuskit::Value;
using namespace std::chrono_literals;

const dbuskit::Target kServer{"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"};

struct Resolved {
  std::string interface;
  std::string host;
  std::string address;
  uint16_t port = 0;
  std::vector<std::string> txt;
};

// Browses `type` on the device's daemon until the instance `name` is announced (ItemNew) or
// withdrawn (ItemRemove), and resolves it in the first case.
class Browser {
 public:
  Browser(dbuskit::Bus& bus, const std::string& type) : bus_(bus) {
    // Subscribed before the browser exists: Avahi may announce items before ServiceBrowserNew replies.
    items_ = std::move(bus.Subscribe(dbuskit::SignalRule({{"interface", "org.freedesktop.Avahi.ServiceBrowser"}})).value());
    auto path = bus.Call(kServer, "ServiceBrowserNew",
                         {Value::Int32(-1), Value::Int32(0), Value::String(type), Value::String("local"), Value::Uint32(0)});
    EXPECT_TRUE(path) << path.error().Text();
    if (path) path_ = *path->at(0).Text();
  }

  // The next ItemNew or ItemRemove of `name` on this browser.
  std::optional<dbuskit::Message> Next(const std::string& member, const std::string& name) {
    for (;;) {
      auto item = items_->Messages().ReceiveFor(60s);
      if (!item) return std::nullopt;
      if (item->path == path_ && item->member == member && item->body.size() == 6 && *item->body[2].Text() == name) {
        return *item;
      }
    }
  }

  basekit::Result<Resolved> Resolve(const dbuskit::Message& item) {
    const auto& b = item.body;
    auto reply = bus_.Call(kServer, "ResolveService", {b[0], b[1], b[2], b[3], b[4], Value::Int32(-1), Value::Uint32(0)});
    if (!reply) return std::unexpected(reply.error());
    Resolved resolved;
    auto name = bus_.Call(kServer, "GetNetworkInterfaceNameByIndex", {reply->at(0)});
    if (name) resolved.interface = *name->at(0).Text();
    resolved.host = *reply->at(5).Text();
    resolved.address = *reply->at(7).Text();
    resolved.port = *reply->at(8).Get<uint16_t>();
    for (const auto& bytes : reply->at(9).Children()) {
      std::string text;
      for (const auto& byte : bytes.Children()) text += static_cast<char>(*byte.Get<uint8_t>());
      resolved.txt.push_back(text);
    }
    return resolved;
  }

 private:
  dbuskit::Bus& bus_;
  std::unique_ptr<dbuskit::Subscription> items_;
  std::string path_;
};

TEST(AvahiPair, PublishedDevicesResolveFromTheDeviceSide) {
  struct Case {
    AvahiOptions options;
    std::string address;
  };
  const Case cases[] = {
      {{.device_interface = "eth0", .ipv6 = false}, "10.250.0.11"},
      {{.device_interface = "tether", .ipv6 = false}, "10.250.0.12"},
      {{.device_interface = "eth1", .ipv6 = true}, "fd00::11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.device_interface);
    auto bus = PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    auto avahi = AvahiPair::Start(**bus, c.options);
    ASSERT_TRUE(avahi) << avahi.error().Text();
    auto device = (*bus)->Connect().value();
    Browser browser(*device, "_vantrel._tcp");

    ASSERT_TRUE((*avahi)->Publish({.name = "amp-1", .host = "amp-1", .address = c.address, .port = 4570,
                                   .txt = {R"({"model":"X4"})", "serial=9"}}));
    auto item = browser.Next("ItemNew", "amp-1");
    ASSERT_TRUE(item) << "amp-1 was never announced\n" << (*avahi)->Logs();
    auto resolved = browser.Resolve(*item);
    ASSERT_TRUE(resolved) << resolved.error().Text();
    EXPECT_EQ(resolved->interface, c.options.device_interface);
    EXPECT_EQ(resolved->host, "amp-1.local");
    EXPECT_EQ(resolved->address, c.address);
    EXPECT_EQ(resolved->port, 4570);
    // Resolution gives the TXT strings in the reverse of the order AddService had them.
    EXPECT_EQ(resolved->txt, (std::vector<std::string>{"serial=9", R"({"model":"X4"})"}));

    ASSERT_TRUE((*avahi)->Withdraw("amp-1"));
    EXPECT_TRUE(browser.Next("ItemRemove", "amp-1")) << "amp-1 was never withdrawn";
  }
}

}  // namespace
}  // namespace buspeers
