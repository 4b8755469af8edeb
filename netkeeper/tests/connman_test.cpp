// The ConnMan layer against Debian's connmand (veth eth0) and the Wi-Fi stand-in, each on a private
// bus in the test's own namespace.

#include <gtest/gtest.h>

#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "src/connman/agent.h"
#include "src/connman/records.h"

namespace netkeeperd::connman {
namespace {

using dbuskit::Value;

class ConnmanLayer : public testing::Test {
 protected:
  void SetUp() override {
    auto bus = buspeers::PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    daemon_ = std::move(*bus);
    bus_ = Connect();
  }
  std::shared_ptr<dbuskit::Bus> Connect() {
    auto bus = daemon_->Connect();
    EXPECT_TRUE(bus) << bus.error().Text();
    return bus ? std::shared_ptr<dbuskit::Bus>(std::move(*bus)) : nullptr;
  }

  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_.emplace_back(line); }};
  std::unique_ptr<buspeers::PrivateBus> daemon_;
  std::shared_ptr<dbuskit::Bus> bus_;
};

TEST_F(ConnmanLayer, RealConnmandLoadsWiredAndTheEthernetService) {
  auto connmand = buspeers::Connmand::Start(*daemon_, {.link_up = true});
  ASSERT_TRUE(connmand) << connmand.error().Text();
  auto technologies = GetTechnologies(*bus_, log_);
  ASSERT_TRUE(technologies) << technologies.error().Text();  // TetheringFreq is passed over
  ASSERT_EQ(technologies->size(), 1u);
  EXPECT_EQ(technologies->at(0).path, "/net/connman/technology/ethernet");
  EXPECT_EQ(technologies->at(0).message.name(), "Wired");
  std::vector<ServiceRecord> services;
  ASSERT_TRUE(buspeers::WaitUntil([&] {
    auto got = GetServices(*bus_, log_);
    if (got) services = std::move(*got);
    return got && !services.empty();
  })) << (*connmand)->Log();
  EXPECT_EQ(services[0].message.type(), "ethernet");
  EXPECT_EQ(services[0].message.name(), "Wired");
  EXPECT_EQ(services[0].message.ethernet().interface(), "eth0");
  EXPECT_TRUE(services[0].message.id().starts_with("ethernet_")) << services[0].message.id();
  EXPECT_EQ("/net/connman/service/" + services[0].message.id(), services[0].path);
}

TEST_F(ConnmanLayer, NewServiceNamesItsIdAndAnUnnamedNetwork) {
  struct Case {
    std::string path;
    std::string name;
    std::string id;
    std::string want_name;
  };
  const Case cases[] = {
      {"/net/connman/service/wifi_0a_486f6d65_managed_psk", "Home", "wifi_0a_486f6d65_managed_psk", "Home"},
      {"/net/connman/service/wifi_0a_hidden_managed_psk", "", "wifi_0a_hidden_managed_psk", "Unnamed network"},
      {"/elsewhere/x", "X", "/elsewhere/x", "X"},
  };
  for (const auto& c : cases) {
    auto record = NewService(c.path, Value::PropertyDict({{"Name", Value::String(c.name)}}), log_);
    ASSERT_TRUE(record) << c.path;
    EXPECT_EQ(record->message.id(), c.id);
    EXPECT_EQ(record->message.name(), c.want_name);
  }
  auto refused = NewService("/net/connman/service/x", Value::PropertyDict({{"Security", Value::String("psk")}}), log_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "value type (string) does not match field type ([]string) : psk");
}

TEST_F(ConnmanLayer, TheAgentAnswersConnmanAloneAndHoldsItsNameAlone) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto agent = Agent::New(bus_, log_);
  ASSERT_TRUE(agent) << agent.error().Text();
  ASSERT_TRUE(bus_->Call({"net.connman", "/", "net.connman.Manager"}, "RegisterAgent", {Value::ObjectPath(kAgentPath)}));
  (*agent)->SetPassphrase("wifi-secret-7");

  // ConnMan, from its own connection, gets the pass phrase while our Connect waits.
  const std::string home = "/net/connman/service/wifi_0a0b0c0d0e0f_486f6d65_managed_psk";
  auto connected = bus_->Call({"net.connman", home, "net.connman.Service"}, "Connect");
  ASSERT_TRUE(connected) << connected.error().Text() << "\n" << (*standin)->Log();
  auto inputs = (*standin)->Call("/", "net.connman.Mock", "Inputs").value();
  ASSERT_EQ(inputs.at(0).Children().size(), 1u);
  EXPECT_EQ(inputs.at(0).Children()[0].Find("Passphrase")->Unwrapped(), Value::String("wifi-secret-7"));

  // The same request from any other connection is cancelled and carries no pass phrase.
  auto stranger = Connect();
  auto refused = stranger->Call({bus_->UniqueName(), kAgentPath, kAgentInterface}, "RequestInput",
                                {Value::ObjectPath(home), Value::PropertyDict({})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "net.connman.Agent.Error.Canceled");

  // A second agent on another connection cannot take the name.
  auto second = Agent::New(Connect(), log_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "could not register agent, name already taken");

  for (const auto& line : lines_) EXPECT_EQ(line.find("wifi-secret-7"), std::string::npos) << line;
  ASSERT_TRUE((*agent)->Destroy());
  EXPECT_FALSE(daemon_->HasOwner(kAgentName));
}

}  // namespace
}  // namespace netkeeperd::connman
