/*
 * Exercises connections against a real message bus daemon, with both ends of each exchange living
 * in the test process. A test opens the connections it needs, exports methods on one of them and
 * calls them from another by its unique name. Between them the tests cover value round trips,
 * error texts, signal delivery, name ownership, calls made from inside a handler, and properties.
 */
#include "dbuskit/bus.h"

#include <gtest/gtest.h>

#include <thread>

#include "buspeers/private_bus.h"

namespace dbuskit {
namespace {

using namespace std::chrono_literals;

// googletest builds a new fixture for every test, so each one gets its own daemon and no names or
// objects carry over. Connections are locals of the test body and are therefore closed before the
// daemon member is destroyed.
class BusTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use daemon_ without
  // checking it.
  void SetUp() override {
    auto bus = buspeers::PrivateBus::Start();
    ASSERT_TRUE(bus) << bus.error().Text();
    daemon_ = std::move(*bus);
  }

  // Uses EXPECT_TRUE because the fatal assertions work only in functions that return void. A
  // failure is recorded and null is returned.
  std::unique_ptr<Bus> Connect() {
    auto bus = daemon_->Connect();
    EXPECT_TRUE(bus) << bus.error().Text();
    return bus ? std::move(*bus) : nullptr;
  }

  std::unique_ptr<buspeers::PrivateBus> daemon_;
};

// Taking and returning a single variant lets one method carry a value of any type. The arguments
// are sent back as they came, wrapper included.
Method Echo() {
  return {"Echo", "v", "v", [](const Invocation& call) -> MethodResult { return call.Args(); }};
}

TEST_F(BusTest, ValuesTravelBothWaysUnchanged) {
  auto server = Connect();
  auto client = Connect();
  auto exported = server->Export("/test", "com.example.Test", {Echo()});
  ASSERT_TRUE(exported) << exported.error().Text();
  // Covers the basic types at or near their limits, then empty and nested containers, whose
  // element types have to survive without any element to show them. The lowest int32 is written as
  // a subtraction because 2147483648 does not fit an int, and -0.25 is exact in binary, so
  // comparing for equality is sound.
  const Value values[] = {
      Value::Bool(true),
      Value::Byte(255),
      Value::Int16(-2),
      Value::Uint16(65535),
      Value::Int32(-2147483647 - 1),
      Value::Uint32(4294967295U),
      Value::Int64(-5),
      Value::Uint64(7),
      Value::Double(-0.25),
      Value::String("Unnamed network"),
      Value::ObjectPath("/net/connman/service/ethernet_0a1b_cable"),
      Value::Signature("a{sv}"),
      Value::Strings({}),
      Value::Strings({"psk", "wps"}),
      Value::Array("ay", {Value::Bytes(R"({"in":8})"), Value::Bytes("")}),
      Value::PropertyDict({{"IPv4.Configuration",
                            Value::PropertyDict({{"Method", Value::String("manual")},
                                                 {"Address", Value::String("192.168.1.5")}})},
                           {"Strength", Value::Byte(70)}}),
      Value::Array("(oa{sv})", {Value::Struct({Value::ObjectPath("/a"), Value::PropertyDict({})})}),
      Value::Variant(Value::Int32(3)),
  };
  for (const auto& value : values) {
    auto reply = client->Call({server->UniqueName(), "/test", "com.example.Test"}, "Echo", {Value::Variant(value)});
    ASSERT_TRUE(reply) << value.Signature() << ": " << reply.error().Text();
    ASSERT_EQ(reply->size(), 1u);
    // The comparison includes the variant layer. The last value is a variant already, so it
    // travels as a variant within a variant and would fail if the layers were merged.
    EXPECT_EQ(reply->at(0), Value::Variant(value)) << value.Signature();
  }
}

// The text of an error is its message, or its name when the message is empty, as in the last case.
TEST_F(BusTest, ErrorsCarryTheirMessageOrTheirName) {
  struct Case {
    CallError error;
    std::string text;
  };
  const Case cases[] = {
      {{"net.connman.Error.InProgress", "In progress"}, "In progress"},
      {{"net.connman.Error.AlreadyDisabled", "Already disabled"}, "Already disabled"},
      {{"net.connman.Agent.Error.Canceled", ""}, "net.connman.Agent.Error.Canceled"},
  };
  auto server = Connect();
  auto client = Connect();
  for (const auto& c : cases) {
    // The same path and interface are exported anew for each case; the result of the previous
    // export goes out of scope at the end of its iteration.
    auto exported = server->Export("/failing", "com.example.Test",
                                   {{"Fail", "", "", [&](const Invocation&) -> MethodResult {
                                       return std::unexpected(c.error);
                                     }}});
    ASSERT_TRUE(exported) << exported.error().Text();
    auto reply = client->Call({server->UniqueName(), "/failing", "com.example.Test"}, "Fail");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().Text(), c.text);
  }
  // Two failures that no handler here produces: a method that was never exported and a bus name
  // that nobody has requested. The wording is left open, and only the second is required to have
  // some text.
  auto wrong = client->Call({server->UniqueName(), "/failing", "com.example.Test"}, "Missing");
  ASSERT_FALSE(wrong);
  auto nobody = client->Call({"com.example.Nobody", "/", "com.example.Test"}, "Fail");
  ASSERT_FALSE(nobody);
  EXPECT_NE(nobody.error().Text(), "");
}

TEST_F(BusTest, UnreadSignalsNeverHoldUpACallOnTheSameConnection) {
  constexpr int kSignals = 10000;
  auto listener = Connect();
  auto sender = Connect();
  auto exported = sender->Export("/test", "com.example.Test", {Echo()});
  ASSERT_TRUE(exported) << exported.error().Text();
  // The subscription has to be in place before the first signal goes out, since a bus does not
  // replay signals to late listeners. The rule names the sender's unique name, so the daemon's own
  // signals do not match.
  auto signals = listener->Subscribe(SignalRule({{"sender", sender->UniqueName()}, {"member", "Tick"}}));
  ASSERT_TRUE(signals) << signals.error().Text();
  for (int i = 0; i < kSignals; ++i) {
    // The running number in the body lets the loop below detect both a lost signal and a swapped
    // one.
    ASSERT_TRUE(sender->Emit("/test", "com.example.Test", "Tick", {Value::Int32(i)}));
  }
  // Nobody reads the signals; the call's reply comes after all of them on the same connection.
  auto reply = listener->Call({sender->UniqueName(), "/test", "com.example.Test"}, "Echo",
                              {Value::Variant(Value::String("after"))});
  // Reaching this with a reply shows that the backlog was set aside and not waited on.
  ASSERT_TRUE(reply) << reply.error().Text();
  for (int i = 0; i < kSignals; ++i) {
    // The limit turns a lost signal into a failure and not a hang. The fatal assertion ends the
    // test at the first gap, so the wait is not repeated for each remaining signal.
    auto signal = (*signals)->Messages().ReceiveFor(30s);
    ASSERT_TRUE(signal) << "signal " << i << " is missing";
    ASSERT_EQ(signal->body, std::vector<Value>{Value::Int32(i)}) << "out of order at " << i;
    EXPECT_EQ(signal->member, "Tick");
    EXPECT_EQ(signal->path, "/test");
  }
}

// The handler gets no arguments, so its answer rests only on who sent the call.
TEST_F(BusTest, CallerOwnsTellsTheOwnerFromAnotherConnection) {
  auto agent = Connect();
  auto owner = Connect();
  auto stranger = Connect();
  ASSERT_EQ(owner->RequestName("net.connman", kNameFlagDoNotQueue), kNamePrimaryOwner);
  // Without the do-not-queue flag the stranger would wait in line for the name and inherit it once
  // the owner lets go. With it the request is refused outright, and the name has no owner after
  // the release below.
  ASSERT_EQ(stranger->RequestName("net.connman", kNameFlagDoNotQueue), kNameExists);
  auto exported = agent->Export("/agent", "com.example.Agent",
                                {{"Ask", "", "b", [](const Invocation& call) -> MethodResult {
                                    return std::vector<Value>{Value::Bool(call.CallerOwns("net.connman"))};
                                  }}});
  ASSERT_TRUE(exported) << exported.error().Text();
  const Target target{agent->UniqueName(), "/agent", "com.example.Agent"};
  EXPECT_EQ(owner->Call(target, "Ask").value(), std::vector<Value>{Value::Bool(true)});
  EXPECT_EQ(stranger->Call(target, "Ask").value(), std::vector<Value>{Value::Bool(false)});
  ASSERT_EQ(owner->ReleaseName("net.connman"), kNameReleased);
  // The same connection that was told true is now told false, so ownership has to be judged at the
  // time of each call and not remembered from an earlier one.
  EXPECT_EQ(owner->Call(target, "Ask").value(), std::vector<Value>{Value::Bool(false)});
}

TEST_F(BusTest, APeerCallingBackWhileWeWaitOnItIsAnswered) {
  // The agent pattern: we call the peer, and before it answers, the peer calls an object of ours.
  auto ours = Connect();
  auto peer = Connect();
  auto agent = ours->Export("/agent", "com.example.Agent",
                            {{"RequestInput", "s", "s", [](const Invocation& call) -> MethodResult {
                                return std::vector<Value>{Value::String("secret for " + *call.Args()[0].Text())};
                              }}});
  ASSERT_TRUE(agent) << agent.error().Text();
  // Declared before `connect`, as `peer` is, because the handler below holds both by reference and
  // they must outlive that export.
  const std::string our_name = ours->UniqueName();
  auto connect = peer->Export("/service", "com.example.Service",
                              {{"Connect", "", "s", [&](const Invocation&) -> MethodResult {
                                  // Runs while the outer call to Connect is still unanswered. The
                                  // peer has to receive a reply from within its own handler, and
                                  // our connection has to serve RequestInput while it waits.
                                  auto answer = peer->Call({our_name, "/agent", "com.example.Agent"}, "RequestInput",
                                                           {Value::String("wifi")});
                                  // Passes the inner failure on as the outer call's error, so the
                                  // assertion after the call prints its cause.
                                  if (!answer) return std::unexpected(CallError{"com.example.Failed", answer.error().Text()});
                                  return *answer;
                                }}});
  ASSERT_TRUE(connect) << connect.error().Text();
  auto reply = ours->Call({peer->UniqueName(), "/service", "com.example.Service"}, "Connect");
  ASSERT_TRUE(reply) << reply.error().Text();
  // The text has made the full trip: "wifi" went from the peer to our agent, and the agent's
  // answer came back as the result of Connect.
  EXPECT_EQ(reply->at(0), Value::String("secret for wifi"));
}

TEST_F(BusTest, PropertiesAndTheSharedSystemConnection) {
  // Has to come before the first Bus::System() call, because the connection is shared and later
  // calls return the one already made. The variable stays set for the rest of the process.
  ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_->Address().c_str(), 1), 0);
  auto shared = Bus::System();
  ASSERT_TRUE(shared) << shared.error().Text();
  auto again = Bus::System();
  ASSERT_TRUE(again);
  // Compares the pointers: both calls must give the very same connection, not two to the same
  // daemon.
  EXPECT_EQ(shared->get(), again->get());
  // The bus daemon's own properties: a list of texts to read, and none that may be written.
  const Target daemon{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};
  auto interfaces = (*shared)->GetProperty(daemon, "Interfaces");
  ASSERT_TRUE(interfaces) << interfaces.error().Text();
  EXPECT_EQ(interfaces->Signature(), "as");
  // The value has the property's own type, "as", so a mismatch of types cannot be the reason for
  // the refusal.
  auto refused = (*shared)->SetProperty(daemon, "Interfaces", Value::Strings({}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text(), "");
}

}  // namespace
}  // namespace dbuskit
