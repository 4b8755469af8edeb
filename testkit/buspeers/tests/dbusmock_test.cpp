// The python3-dbusmock peers: BlueZ calling our agent from its own connection, systemd's RestartUnit,
// and the ConnMan Wi-Fi stand-in's agent step, scripted errors and records.

#include "buspeers/dbusmock.h"

#include <gtest/gtest.h>

#include "buspeers/private_bus.h"

namespace buspeers {
namespace {

using dbuskit::Value;
using namespace std::chrono_literals;

// Gives each test a fresh private bus and a client connection, ours_, that stands for the program
// under test. The mocks are started in the tests, since each needs another service.
class DbusMockTest : public testing::Test {
 protected:
  void SetUp() override {
    auto bus = PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    bus_ = std::move(*bus);
    ours_ = bus_->Connect().value();
  }

  // Declared before ours_, and members are destroyed in reverse order, so the connection closes
  // before its bus is stopped. Mocks local to a test are gone before both.
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<dbuskit::Bus> ours_;
};

// Sends a PIN request from the mock's process to an agent exported on ours_, then repeats it from
// a foreign connection to show that the agent checks who calls.
TEST_F(DbusMockTest, BluezCallsOurAgentFromItsOwnConnection) {
  auto bluez = DbusMock::Bluez(*bus_);
  ASSERT_TRUE(bluez) << bluez.error().Text();
  // The handler writes to this by reference, so it is declared before the agent and outlives it.
  std::string asked_for;
  auto agent = ours_->Export("/amp/agent", "org.bluez.Agent1",
                             {{"RequestPinCode", "o", "s", [&](const dbuskit::Invocation& call) -> dbuskit::MethodResult {
                                 // Any connection can address the agent directly, so it answers
                                 // only the present owner of org.bluez.
                                 if (!call.CallerOwns("org.bluez")) {
                                   return std::unexpected(dbuskit::CallError{"org.bluez.Error.Rejected", ""});
                                 }
                                 asked_for = *call.Args()[0].Text();
                                 return std::vector<Value>{Value::String("123456")};
                               }}});
  ASSERT_TRUE(agent) << agent.error().Text();
  // Registers the agent as a real client would; AskPin below does not look it up but gets its
  // address as arguments.
  ASSERT_TRUE(ours_->Call({"org.bluez", "/org/bluez", "org.bluez.AgentManager1"}, "RegisterAgent",
                          {Value::ObjectPath("/amp/agent"), Value::String("KeyboardDisplay")}));
  // BlueZ asks the agent while a phone pairs; here a method added to the mock does it.
  ASSERT_TRUE((*bluez)->AddMethod("/", "org.bluez.Mock", "AskPin", "so", "s",
                                  "ret = self.connection.call_blocking(args[0], args[1], 'org.bluez.Agent1', "
                                  "'RequestPinCode', 'o', [dbus.ObjectPath('" + std::string(kPhonePath) + "')])"));
  // The caller's unique name and the agent's path become args[0] and args[1] in the Python code.
  // self.connection is the mock's own connection, the one that owns org.bluez, so CallerOwns holds
  // and the PIN comes back through ret.
  auto pin = (*bluez)->Call("/", "org.bluez.Mock", "AskPin",
                            {Value::String(ours_->UniqueName()), Value::ObjectPath("/amp/agent")});
  ASSERT_TRUE(pin) << pin.error().Text() << "\n" << (*bluez)->Log();
  EXPECT_EQ(pin->at(0), Value::String("123456"));
  EXPECT_EQ(asked_for, kPhonePath);
  // The same request from a connection that does not own org.bluez is refused.
  auto stranger = bus_->Connect().value();
  // The new connection owns no well-known name, so the same handler takes its refusing branch.
  auto refused = stranger->Call({ours_->UniqueName(), "/amp/agent", "org.bluez.Agent1"}, "RequestPinCode",
                                {Value::ObjectPath(kPhonePath)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "org.bluez.Error.Rejected");
}

// Reads the adapter and phone that DbusMock::Bluez added, then changes a property and expects the
// standard signal for it.
TEST_F(DbusMockTest, BluezPhoneAndItsPropertyChanges) {
  auto bluez = DbusMock::Bluez(*bus_);
  ASSERT_TRUE(bluez) << bluez.error().Text();
  const dbuskit::Target phone{"org.bluez", kPhonePath, "org.bluez.Device1"};
  EXPECT_EQ(ours_->GetProperty(phone, "Address").value(), Value::String(kPhoneAddress));
  EXPECT_EQ(ours_->GetProperty({"org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1"}, "Powered").value(),
            Value::Bool(true));
  // Subscribed before the update, since a signal sent earlier would not be delivered to this
  // connection.
  auto changes = ours_->Subscribe(dbuskit::SignalRule({{"member", "PropertiesChanged"}, {"path", kPhonePath}})).value();
  ASSERT_TRUE((*bluez)->UpdateProperties(kPhonePath, "org.bluez.Device1",
                                         Value::PropertyDict({{"Connected", Value::Bool(true)}})));
  auto signal = changes->Messages().ReceiveFor(30s);
  ASSERT_TRUE(signal);
  // PropertiesChanged carries the interface, the changed properties and the names of invalidated
  // ones.
  ASSERT_EQ(signal->body.size(), 3u);
  EXPECT_EQ(signal->body[0], Value::String("org.bluez.Device1"));
  ASSERT_NE(signal->body[1].Find("Connected"), nullptr);
  EXPECT_TRUE(dbuskit::BoolFromText(*signal->body[1].Find("Connected")));
}

// Calls RestartUnit as a client and reads the call back from the mock's record, which is how a
// test can tell that a restart was asked for.
TEST_F(DbusMockTest, SystemdRestartsUnitsAndRecordsThem) {
  auto systemd = DbusMock::Systemd(*bus_);
  ASSERT_TRUE(systemd) << systemd.error().Text();
  const dbuskit::Target manager{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                "org.freedesktop.systemd1.Manager"};
  auto job = ours_->Call(manager, "RestartUnit", {Value::String("avahi-daemon.service"), Value::String("replace")});
  ASSERT_TRUE(job) << job.error().Text();
  // Only the type is checked: the path is the fixed one DbusMock::Systemd scripted, not a real
  // job.
  EXPECT_EQ(job->at(0).Signature(), "o");
  auto calls = (*systemd)->GetCalls("/org/freedesktop/systemd1");
  ASSERT_TRUE(calls) << calls.error().Text();
  ASSERT_FALSE(calls->empty());
  // The newest record is last, so back() is the call just made even if others were recorded before
  // it.
  EXPECT_EQ(calls->back().method, "RestartUnit");
  EXPECT_EQ(calls->back().args, (std::vector<Value>{Value::String("avahi-daemon.service"), Value::String("replace")}));
}

TEST_F(DbusMockTest, ConnmanStandInAsksTheAgentAndFollowsItsScript) {
  auto connman = DbusMock::ConnmanWifi(*bus_);
  ASSERT_TRUE(connman) << connman.error().Text();
  auto agent = ours_->Export("/amp/Agent", "net.connman.Agent",
                             {{"RequestInput", "oa{sv}", "a{sv}", [](const dbuskit::Invocation& call) -> dbuskit::MethodResult {
                                 if (!call.CallerOwns("net.connman")) {
                                   return std::unexpected(dbuskit::CallError{"net.connman.Agent.Error.Canceled", ""});
                                 }
                                 return std::vector<Value>{Value::PropertyDict({{"Passphrase", Value::String("pw-1")}})};
                               }}});
  ASSERT_TRUE(agent) << agent.error().Text();
  const dbuskit::Target manager{"net.connman", "/", "net.connman.Manager"};
  ASSERT_TRUE(ours_->Call(manager, "RegisterAgent", {Value::ObjectPath("/amp/Agent")}));
  const std::string home = "/net/connman/service/wifi_0a0b0c0d0e0f_486f6d65_managed_psk";
  const std::string open = "/net/connman/service/wifi_0a0b0c0d0e0f_4f70656e_managed_none";
  const dbuskit::Target home_service{"net.connman", home, "net.connman.Service"};

  auto connected = ours_->Call(home_service, "Connect");
  ASSERT_TRUE(connected) << connected.error().Text() << "\n" << (*connman)->Log();
  ASSERT_TRUE(ours_->Call({"net.connman", open, "net.connman.Service"}, "Connect"));  // open: no question
  auto inputs = (*connman)->Call("/", "net.connman.Mock", "Inputs").value();
  // Two services were connected but only one question was recorded, so the open one did not ask.
  ASSERT_EQ(inputs.at(0).Children().size(), 1u);
  EXPECT_EQ(inputs.at(0).Children()[0].Find("Passphrase")->Unwrapped(), Value::String("pw-1"));

  // The home service still counts as connected, although the open one was connected after it.
  auto again = ours_->Call(home_service, "Connect");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "Already connected");

  struct Scripted {
    std::string method;
    dbuskit::Target target;
    std::string error_name;
    std::string error_text;
  };
  const Scripted scripts[] = {
      {"Connect", {"net.connman", open, "net.connman.Service"}, "net.connman.Error.InProgress", "In progress"},
      {"Remove", home_service, "net.connman.Error.NotSupported", "Not supported"},
      {"GetServices", manager, "net.connman.Error.Failed", "Input/output error"},
  };
  // Each round scripts an error for one method by name and then calls that method. Connect on the
  // open service must report "In progress" although that service is already connected, so the
  // scripted error comes before the normal answer.
  for (const auto& script : scripts) {
    ASSERT_TRUE((*connman)->Call("/", "net.connman.Mock", "SetError",
                                 {Value::String(script.method), Value::String(script.error_name),
                                  Value::String(script.error_text)}));
    auto failed = ours_->Call(script.target, script.method);
    ASSERT_FALSE(failed) << script.method;
    EXPECT_EQ(failed.error().Text(), script.error_text);
  }

  const std::string ethernet = "/net/connman/service/ethernet_0a0b0c0d0e0f_cable";
  ASSERT_TRUE(ours_->Call(home_service, "MoveBefore", {Value::ObjectPath(ethernet)}));
  auto moves = (*connman)->Call("/", "net.connman.Mock", "Moves").value();
  // A move is recorded as (moved service, service it was put before), so the home service comes
  // first.
  EXPECT_EQ(moves.at(0), Value::Array("(oo)", {Value::Struct({Value::ObjectPath(home), Value::ObjectPath(ethernet)})}));
  auto agents = (*connman)->Call("/", "net.connman.Mock", "Agents").value();
  // The agent is recorded under the unique name of the connection that registered it, not only
  // under its path, as two clients could use the same path.
  EXPECT_EQ(agents.at(0), Value::Array("(so)", {Value::Struct({Value::String(ours_->UniqueName()),
                                                                Value::ObjectPath("/amp/Agent")})}));
}

}  // namespace
}  // namespace buspeers
