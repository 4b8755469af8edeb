// The ConnMan layer against Debian's connmand (veth eth0) and the Wi-Fi stand-in, each on a private
// bus in the test's own namespace.

#include <gtest/gtest.h>

#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "src/connman/agent.h"
#include "src/connman/operations.h"
#include "src/connman/records.h"

namespace netkeeperd::connman {
namespace {

using dbuskit::Value;

// Gives each test its own bus daemon and one connection to it, and collects the log so that tests
// can search it for pass phrases. Members are destroyed in reverse order, so the connection goes
// before the daemon, and the logger before the lines it writes to.
class ConnmanLayer : public testing::Test {
 protected:
  void SetUp() override {
    auto bus = buspeers::PrivateBus::Start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use `daemon_`
    // unchecked.
    ASSERT_TRUE(bus) << bus.error().Text();
    daemon_ = std::move(*bus);
    bus_ = Connect();
  }
  // Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
  // that returns one. On failure the caller gets null.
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

// Checks the loaded records against a real connmand, whose one technology here is the wired one.
TEST_F(ConnmanLayer, RealConnmandLoadsWiredAndTheEthernetService) {
  auto connmand = buspeers::Connmand::Start(*daemon_, {.link_up = true});
  ASSERT_TRUE(connmand) << connmand.error().Text();
  auto technologies = GetTechnologies(*bus_, log_);
  ASSERT_TRUE(technologies) << technologies.error().Text();  // TetheringFreq is passed over
  ASSERT_EQ(technologies->size(), 1u);
  EXPECT_EQ(technologies->at(0).path, "/net/connman/technology/ethernet");
  EXPECT_EQ(technologies->at(0).message.name(), "Wired");
  std::vector<ServiceRecord> services;
  // The service may appear some time after the daemon has started, so the list is read until it
  // holds something. The last list read is kept for the checks below, and the daemon's log is
  // shown if the wait runs out.
  ASSERT_TRUE(buspeers::WaitUntil([&] {
    auto got = GetServices(*bus_, log_);
    if (got) services = std::move(*got);
    return got && !services.empty();
  })) << (*connmand)->Log();
  EXPECT_EQ(services[0].message.type(), "ethernet");
  EXPECT_EQ(services[0].message.name(), "Wired");
  EXPECT_EQ(services[0].message.ethernet().interface(), "eth0");
  EXPECT_TRUE(services[0].message.id().starts_with("ethernet_")) << services[0].message.id();
  // The id is the object path without its "/net/connman/service/" prefix.
  EXPECT_EQ("/net/connman/service/" + services[0].message.id(), services[0].path);
}

// The rows cover a named network, one with an empty name, which becomes "Unnamed network", and a
// path outside ConnMan's service prefix, which is kept whole as the id.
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
  // The record's Security field is a list of strings, so a single string is refused instead of
  // being turned into a list of one.
  auto refused = NewService("/net/connman/service/x", Value::PropertyDict({{"Security", Value::String("psk")}}), log_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "value type (string) does not match field type ([]string) : psk");
}

TEST_F(ConnmanLayer, TheAgentAnswersConnmanAloneAndHoldsItsNameAlone) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto agent = Agent::New(bus_, log_);
  ASSERT_TRUE(agent) << agent.error().Text();
  // Agent::New does not register with the manager; that is a separate call, made here as
  // PubSub::New makes it.
  ASSERT_TRUE(bus_->Call({"net.connman", "/", "net.connman.Manager"}, "RegisterAgent", {Value::ObjectPath(kAgentPath)}));
  (*agent)->SetPassphrase("wifi-secret-7");

  // ConnMan, from its own connection, gets the pass phrase while our Connect waits.
  const std::string home = "/net/connman/service/wifi_0a0b0c0d0e0f_486f6d65_managed_psk";
  auto connected = bus_->Call({"net.connman", home, "net.connman.Service"}, "Connect");
  ASSERT_TRUE(connected) << connected.error().Text() << "\n" << (*standin)->Log();
  auto inputs = (*standin)->Call("/", "net.connman.Mock", "Inputs").value();
  // One recorded input means that the agent was asked once during this Connect.
  ASSERT_EQ(inputs.at(0).Children().size(), 1u);
  EXPECT_EQ(inputs.at(0).Children()[0].Find("Passphrase")->Unwrapped(), Value::String("wifi-secret-7"));

  // The same request from any other connection is cancelled and carries no pass phrase.
  auto stranger = Connect();
  // The call goes straight to the unique name of the agent's connection. The caller does not own
  // net.connman, and that is what the agent judges by.
  auto refused = stranger->Call({bus_->UniqueName(), kAgentPath, kAgentInterface}, "RequestInput",
                                {Value::ObjectPath(home), Value::PropertyDict({})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "net.connman.Agent.Error.Canceled");

  // A second agent on another connection cannot take the name.
  auto second = Agent::New(Connect(), log_);
  // The second agent needs a connection of its own: a bus does not report a name as taken to the
  // connection that already owns it.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "could not register agent, name already taken");

  // Checked after the refused request and the failed second agent, so their log lines are searched
  // too.
  for (const auto& line : lines_) EXPECT_EQ(line.find("wifi-secret-7"), std::string::npos) << line;
  ASSERT_TRUE((*agent)->Destroy());
  // Destroy must release the bus name as well, or a later agent could not take it.
  EXPECT_FALSE(daemon_->HasOwner(kAgentName));
}


// Loads the list anew on each call and returns the first match. A failed load and a missing name
// both give nullopt, so the tests can poll with it until the service shows up.
std::optional<ServiceRecord> ServiceNamed(dbuskit::Bus& bus, basekit::Logger& log, const std::string& name) {
  auto services = GetServices(bus, log);
  if (!services) return std::nullopt;
  for (auto& service : *services) {
    if (service.message.name() == name) return service;
  }
  return std::nullopt;
}

// Takes ServiceCalls::Connect through a protected network, repeated and failing connects, and an
// open network. The `home` record is loaded once and used again for every later connect to it.
TEST_F(ConnmanLayer, ConnectAgainstTheStandIn) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto agent = Agent::New(bus_, log_);
  ASSERT_TRUE(agent) << agent.error().Text();
  ASSERT_TRUE(bus_->Call({"net.connman", "/", "net.connman.Manager"}, "RegisterAgent", {Value::ObjectPath(kAgentPath)}));
  auto home = ServiceNamed(*bus_, log_, "Home");
  ASSERT_TRUE(home);
  const dbuskit::Target home_target{"net.connman", home->path, "net.connman.Service"};

  // psk: the pass phrase reaches ConnMan through the agent, and AutoConnect is set.
  ASSERT_TRUE(ServiceCalls(*bus_, *home, log_).Connect(**agent, "home-pass-1"));
  auto inputs = (*standin)->Call("/", "net.connman.Mock", "Inputs").value();
  // The last recorded input is the one that belongs to the Connect just made.
  EXPECT_EQ(inputs.at(0).Children().back().Find("Passphrase")->Unwrapped(), Value::String("home-pass-1"));
  EXPECT_EQ(GetProperty(*bus_, home_target, "AutoConnect").value(), Value::Bool(true));
  // A name that the service does not have comes back as an error, not as an empty value.
  EXPECT_EQ(GetProperty(*bus_, home_target, "Nothing").error().Text(), "invalid property");

  // ConnMan's "Already connected" and "In progress" count as success; other errors come back unchanged.
  struct Case {
    std::string error_name;
    std::string error_text;
    bool ok;
  };
  const Case cases[] = {
      {"", "", true},  // the network is up now: ConnMan answers "Already connected"
      {"net.connman.Error.InProgress", "In progress", true},
      {"net.connman.Error.InvalidArguments", "Invalid arguments", false},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so the previous row's error does not carry over.
    ASSERT_TRUE((*standin)->Call("/", "net.connman.Mock", "SetError",
                                 {Value::String("Connect"), Value::String(c.error_name), Value::String(c.error_text)}));
    auto connected = ServiceCalls(*bus_, *home, log_).Connect(**agent, "home-pass-1");
    EXPECT_EQ(connected.has_value(), c.ok) << c.error_text;
    if (!c.ok) {
      EXPECT_EQ(connected.error().Text(), c.error_text);
    }
  }
  // An open network leaves the agent's pass phrase as it was.
  auto open = ServiceNamed(*bus_, log_, "Open");
  ASSERT_TRUE(open);
  // Clears the "Invalid arguments" error left by the last row, which would otherwise make this
  // Connect fail too.
  ASSERT_TRUE((*standin)->Call("/", "net.connman.Mock", "SetError",
                               {Value::String("Connect"), Value::String(""), Value::String("")}));
  ASSERT_TRUE(ServiceCalls(*bus_, *open, log_).Connect(**agent, "ignored"));
  // This time the request comes from the agent's own connection, and it is refused as well.
  auto stranger_free = bus_->Call({bus_->UniqueName(), kAgentPath, kAgentInterface}, "RequestInput",
                                  {Value::ObjectPath(home->path), Value::PropertyDict({})});
  EXPECT_FALSE(stranger_free);  // not the owner of net.connman
  for (const auto& line : lines_) EXPECT_EQ(line.find("home-pass-1"), std::string::npos) << line;
}

TEST_F(ConnmanLayer, ApplyIPv4AndDNSWriteConnmansConfiguration) {
  auto standin = buspeers::DbusMock::ConnmanWifi(*daemon_);
  ASSERT_TRUE(standin) << standin.error().Text();
  auto wired = ServiceNamed(*bus_, log_, "Wired");
  ASSERT_TRUE(wired);
  const dbuskit::Target target{"net.connman", wired->path, "net.connman.Service"};
  // Drops the values that came with the loaded record, so that just the method and address set
  // below are filled in.
  wired->message.mutable_ipv4_configuration()->Clear();
  wired->message.mutable_ipv4_configuration()->set_method("manual");
  wired->message.mutable_ipv4_configuration()->set_address("192.168.7.9");
  wired->message.add_nameservers_configuration("192.168.7.1");
  ASSERT_TRUE(ServiceCalls(*bus_, *wired, log_).ApplyIPv4());
  ASSERT_TRUE(ServiceCalls(*bus_, *wired, log_).ApplyDNS());
  // The netmask and gateway were not set, yet they are written as empty strings and not left out.
  EXPECT_EQ(GetProperty(*bus_, target, "IPv4.Configuration").value(),
            Value::PropertyDict({{"Method", Value::String("manual")}, {"Address", Value::String("192.168.7.9")},
                                 {"Netmask", Value::String("")}, {"Gateway", Value::String("")}}));
  EXPECT_EQ(GetProperty(*bus_, target, "Nameservers.Configuration").value(), Value::Strings({"192.168.7.1"}));
  // With the whole configuration absent, unlike one with empty fields, ApplyIPv4 returns an error.
  wired->message.clear_ipv4_configuration();
  auto absent = ServiceCalls(*bus_, *wired, log_).ApplyIPv4();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "can't convert invalid value");
}

// Enable, Disable and Remove hand ConnMan's error text back as it is. "Already enabled" is
// therefore a failure here, while Connect takes "Already connected" as success.
TEST_F(ConnmanLayer, RealConnmandsErrorsPassUnchanged) {
  auto connmand = buspeers::Connmand::Start(*daemon_, {.link_up = true});
  ASSERT_TRUE(connmand) << connmand.error().Text();
  auto technologies = GetTechnologies(*bus_, log_).value();
  TechnologyCalls wired(*bus_, technologies.at(0), log_);
  auto again = wired.Enable();  // Wired is on from the start
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "Already enabled");
  std::optional<ServiceRecord> service;
  // The assignment inside the condition keeps the found record for the Remove call after the wait.
  ASSERT_TRUE(buspeers::WaitUntil([&] { return (service = ServiceNamed(*bus_, log_, "Wired")).has_value(); }));
  auto removed = ServiceCalls(*bus_, *service, log_).Remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Text(), "Not supported");
  // The first Disable has to succeed so that the second one meets a technology that is already
  // off.
  ASSERT_TRUE(wired.Disable());
  EXPECT_EQ(wired.Disable().error().Text(), "Already disabled");
}


// Writes a full manual configuration to a real connmand and waits until the service takes it up.
TEST_F(ConnmanLayer, ApplyIPv4ManualBringsTheRealEthernetServiceToReady) {
  auto connmand = buspeers::Connmand::Start(*daemon_, {.link_up = true});
  ASSERT_TRUE(connmand) << connmand.error().Text();
  std::optional<ServiceRecord> wired;
  ASSERT_TRUE(buspeers::WaitUntil([&] { return (wired = ServiceNamed(*bus_, log_, "Wired")).has_value(); }));
  auto* config = wired->message.mutable_ipv4_configuration();
  config->set_method("manual");
  config->set_address("10.1.2.3");
  config->set_netmask("255.255.255.0");
  config->set_gateway("10.1.2.1");
  ASSERT_TRUE(ServiceCalls(*bus_, *wired, log_).ApplyIPv4());
  const dbuskit::Target target{"net.connman", wired->path, "net.connman.Service"};
  // The state can change after ApplyIPv4 has returned, so it is polled. A failed read or a value
  // that is not text counts as not ready yet.
  EXPECT_TRUE(buspeers::WaitUntil([&] {
    auto state = GetProperty(*bus_, target, "State");
    return state && state->Text() && *state->Text() == "ready";
  })) << (*connmand)->Log();
  // `wired` still holds what was loaded before the change. The new record is checked in `ipv4`,
  // the settings in use, and not in `ipv4_configuration`, the ones asked for.
  auto reloaded = ServiceNamed(*bus_, log_, "Wired");
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->message.ipv4().method(), "manual");
  EXPECT_EQ(reloaded->message.ipv4().address(), "10.1.2.3");
}

}  // namespace
}  // namespace netkeeperd::connman
