// What netkeeper decodes must hold for Debian's connmand and for the Wi-Fi stand-in alike: one table of
// form checks runs against both, so the stand-in cannot drift from the real daemon.

#include <gtest/gtest.h>

#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"

namespace buspeers {
namespace {

using dbuskit::Value;
using namespace std::chrono_literals;

const dbuskit::Target kManager{"net.connman", "/", "net.connman.Manager"};
const std::string kWired = "/net/connman/technology/ethernet";

// The (path, properties) entries of a GetTechnologies or GetServices reply.
std::vector<std::pair<std::string, Value>> Entries(const basekit::Result<std::vector<Value>>& reply) {
  // A failed call or a reply of another size gives no entries, so callers can loop over the result
  // without checking for an error first.
  std::vector<std::pair<std::string, Value>> entries;
  if (!reply || reply->size() != 1) return entries;
  for (const auto& entry : reply->at(0).Children()) entries.emplace_back(*entry.Children()[0].Text(), entry.Children()[1]);
  return entries;
}

// Gives the path of the first service whose Type is ethernet. Property values arrive inside
// variants, hence Unwrapped before the comparison.
std::optional<std::string> EthernetService(dbuskit::Bus& bus) {
  for (const auto& [path, properties] : Entries(bus.Call(kManager, "GetServices"))) {
    if (const auto* type = properties.Find("Type"); type && type->Unwrapped() == Value::String("ethernet")) return path;
  }
  return std::nullopt;
}

// The next signal named `member`, passing over the others.
std::optional<dbuskit::Message> Next(dbuskit::Subscription& signals, const std::string& member) {
  // Signals passed over are consumed, so a later call cannot find them; the tests must ask for
  // signals in the order they expect them. The 30 s count anew for each signal received.
  for (;;) {
    auto signal = signals.Messages().ReceiveFor(30s);
    if (!signal) return std::nullopt;
    if (signal->member == member) return *signal;
  }
}

// Joins the signatures of the body's values, so a string and a variant give "sv" and the whole
// form can be checked in one comparison.
std::string Signatures(const std::vector<Value>& body) {
  std::string out;
  for (const auto& value : body) out += value.Signature();
  return out;
}

// One ConnMan, real or stand-in, on a private bus, with its ethernet service present.
struct Backend {
  std::string name;
  // The shared_ptr<void> hides the peer's type, so Connmand and DbusMock fit the same table. It
  // still runs the right destructor, and the peer lives as long as the caller holds it.
  std::function<basekit::Result<std::shared_ptr<void>>(const PrivateBus&)> start;
};

// GoogleTest finds this by argument-dependent lookup and prints the backend's name in place of its
// raw bytes.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

class ConnmanForms : public testing::TestWithParam<Backend> {};

// Checks the property types of the Wired technology and its service, then switches Wired off and
// on and follows the signals. The expectations are the same for both backends, so a form that only
// one of them has does not belong here.
TEST_P(ConnmanForms, WiredTheEthernetServiceAndTheirSignals) {
  auto bus = PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  auto connection = (*bus)->Connect().value();
  // Subscribed before the peer starts, so no signal of the daemon is missed. Signals from its
  // startup are queued as well, which is why the loops below pass over those that do not match.
  auto signals = connection->Subscribe(dbuskit::SignalRule({{"sender", "net.connman"}})).value();
  auto peer = GetParam().start(**bus);
  ASSERT_TRUE(peer) << peer.error().Text();

  std::optional<Value> wired;
  for (const auto& [path, properties] : Entries(connection->Call(kManager, "GetTechnologies"))) {
    if (path == kWired) wired = properties;
  }
  ASSERT_TRUE(wired) << "no " << kWired;
  struct Key {
    std::string name;
    std::string signature;
  };
  // Only the presence and the type of each property are checked here, since values may differ
  // between the backends; the two that must agree are compared after the loop.
  for (const Key& key : std::vector<Key>{{"Name", "s"}, {"Type", "s"}, {"Powered", "b"}, {"Connected", "b"},
                                         {"Tethering", "b"}, {"TetheringFreq", "i"}}) {
    const Value* value = wired->Find(key.name);
    ASSERT_NE(value, nullptr) << "Wired lacks " << key.name;
    EXPECT_EQ(value->Unwrapped().Signature(), key.signature) << key.name;
  }
  EXPECT_EQ(wired->Find("Name")->Unwrapped(), Value::String("Wired"));
  EXPECT_EQ(wired->Find("Type")->Unwrapped(), Value::String("ethernet"));

  std::optional<std::string> service;
  // The service may appear some time after the daemon has taken its name, so it is polled for. The
  // condition stores the path in service as it succeeds.
  ASSERT_TRUE(WaitUntil([&] { return (service = EthernetService(*connection)).has_value(); }))
      << "no ethernet service";
  std::optional<Value> properties;
  // Asked for again, because EthernetService gives only the path and the properties are needed
  // too.
  for (const auto& [path, props] : Entries(connection->Call(kManager, "GetServices"))) {
    if (path == *service) properties = props;
  }
  ASSERT_TRUE(properties);
  for (const Key& key : std::vector<Key>{{"Type", "s"}, {"Name", "s"}, {"State", "s"}, {"Security", "as"},
                                         {"Favorite", "b"}, {"AutoConnect", "b"}, {"Ethernet", "a{sv}"},
                                         {"IPv4", "a{sv}"}, {"IPv4.Configuration", "a{sv}"},
                                         {"IPv6.Configuration", "a{sv}"}, {"Nameservers", "as"},
                                         {"Nameservers.Configuration", "as"}, {"mDNS", "b"}, {"Provider", "a{sv}"}}) {
    const Value* value = properties->Find(key.name);
    ASSERT_NE(value, nullptr) << "the ethernet service lacks " << key.name;
    EXPECT_EQ(value->Unwrapped().Signature(), key.signature) << key.name;
  }
  // MTU sits one level deeper, inside the Ethernet dictionary, so both levels are unwrapped; "q"
  // is an unsigned 16-bit integer.
  const Value* mtu = properties->Find("Ethernet")->Unwrapped().Find("MTU");
  ASSERT_NE(mtu, nullptr);
  EXPECT_EQ(mtu->Unwrapped().Signature(), "q");

  // Wired off: the technology's PropertyChanged, then the service in ServicesChanged's removed list.
  ASSERT_TRUE(connection->Call({"net.connman", kWired, "net.connman.Technology"}, "SetProperty",
                               {Value::String("Powered"), Value::Variant(Value::Bool(false))}));
  const std::vector<Value> powered_off = {Value::String("Powered"), Value::Variant(Value::Bool(false))};
  std::optional<dbuskit::Message> changed;
  // Ends only at the signal from Wired that says Powered is false. Other technologies and other
  // properties of Wired, such as Connected, are passed over, though the form of each signal from
  // Wired is checked.
  do {
    changed = Next(*signals, "PropertyChanged");
    ASSERT_TRUE(changed) << "no PropertyChanged of Wired";
    if (changed->path == kWired) {
      EXPECT_EQ(changed->interface, "net.connman.Technology");
      EXPECT_EQ(Signatures(changed->body), "sv");
    }
  } while (changed->path != kWired || changed->body != powered_off);
  const Value gone = Value::Array("o", {Value::ObjectPath(*service)});
  std::optional<dbuskit::Message> removed;
  // body[0] lists the changed services and body[1] the removed ones. Signals are read until the
  // removed list holds exactly the ethernet service; each one passed on the way must have the
  // right path, interface and form.
  do {
    removed = Next(*signals, "ServicesChanged");
    ASSERT_TRUE(removed) << "no ServicesChanged";
    EXPECT_EQ(removed->interface, "net.connman.Manager");
    EXPECT_EQ(removed->path, "/");
    ASSERT_EQ(Signatures(removed->body), "a(oa{sv})ao");
  } while (removed->body[1] != gone);

  // Wired on again: the service comes back in ServicesChanged's changed list, with its properties.
  ASSERT_TRUE(connection->Call({"net.connman", kWired, "net.connman.Technology"}, "SetProperty",
                               {Value::String("Powered"), Value::Variant(Value::Bool(true))}));
  std::optional<dbuskit::Message> back;
  // A signal with an empty changed list reports only removals, so it is passed over.
  do {
    back = Next(*signals, "ServicesChanged");
    ASSERT_TRUE(back) << "the ethernet service never came back";
    ASSERT_EQ(Signatures(back->body), "a(oa{sv})ao");
  } while (back->body[0].Children().empty());
  // The first entry is a (path, properties) pair. The path must be the one from before the switch:
  // a returning service keeps its identity.
  EXPECT_EQ(*back->body[0].Children()[0].Children()[0].Text(), *service);
  EXPECT_EQ(back->body[0].Children()[0].Children()[1].Find("Type")->Unwrapped(), Value::String("ethernet"));
}

// The names from the last lambda become part of the test names, as in
// RealAndStandIn/ConnmanForms.WiredTheEthernetServiceAndTheirSignals/standin, so they have to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    RealAndStandIn, ConnmanForms,
    testing::Values(Backend{"connmand",
                            [](const PrivateBus& bus) -> basekit::Result<std::shared_ptr<void>> {
                              // The real daemon needs the link up, or there would be no ethernet
                              // service to check.
                              auto connman = Connmand::Start(bus, {.link_up = true});
                              if (!connman) return std::unexpected(connman.error());
                              // The shared_ptr takes over the unique_ptr's object together with
                              // its deleter, so the Connmand is destroyed properly through a void
                              // pointer.
                              return std::shared_ptr<void>(std::move(*connman));
                            }},
                    Backend{"standin",
                            [](const PrivateBus& bus) -> basekit::Result<std::shared_ptr<void>> {
                              auto mock = DbusMock::ConnmanWifi(bus);
                              if (!mock) return std::unexpected(mock.error());
                              return std::shared_ptr<void>(std::move(*mock));
                            }}),
    [](const testing::TestParamInfo<Backend>& info) { return info.param.name; });

// Plugs the cable in and out through SetLink and expects the ethernet service to come and go with
// it.
TEST(Connmand, TheServiceFollowsTheCable) {
  auto bus = PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  auto connman = Connmand::Start(**bus);  // the cable is out
  ASSERT_TRUE(connman) << connman.error().Text();
  auto connection = (*bus)->Connect().value();
  EXPECT_FALSE(EthernetService(*connection));
  ASSERT_TRUE((*connman)->SetLink("eth0", true));
  // The daemon learns of the link change on its own time, so the service list is polled and not
  // read once.
  EXPECT_TRUE(WaitUntil([&] { return EthernetService(*connection).has_value(); })) << (*connman)->Log();
  ASSERT_TRUE((*connman)->SetLink("eth0", false));
  EXPECT_TRUE(WaitUntil([&] { return !EthernetService(*connection).has_value(); })) << (*connman)->Log();
}

}  // namespace
}  // namespace buspeers
