// The built notifypoke against a fake hub that logs what it receives, and against the built confhub
// with a subscriber, as scripts use it on the device.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "basekit/process.h"
#include "fakegrpc/fake_server.h"
#include "handler.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using protofiles::EmptyMessage;
using protofiles::Notification;

constexpr std::string_view kBroadcast = "/protofiles.NotificationService/BroadcastNotification";
constexpr std::string_view kInvalid =
    "[FATAL] Invalid notification, please fill MessageType, Path, ValueType and Value fields";

basekit::Completed Poke(std::vector<std::string> args) {
  args.insert(args.begin(), NOTIFYPOKE_BINARY);
  auto run = basekit::Run(args, {.time_limit = 20s});
  EXPECT_TRUE(run) << run.error().Text();
  return run.value_or(basekit::Completed{});
}

std::vector<std::string> Fields(const std::string& address) {
  return {"-server addr=" + address, "-MessageType", "KEYACTOR", "-Path", "DONGLE", "-ValueType",
          "Object",                  "-Value",       R"({"USB": "CONNECTED"})"};
}

TEST(Notifypoke, SendsTheSixFieldsOnce) {
  fakegrpc::FakeServer hub;
  std::vector<std::string> args = Fields(hub.Address());
  args.insert(args.end(), {"-Subsystem", "KEYACTOR", "-Priority", "HIGH"});
  const basekit::Completed run = Poke(args);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  const auto sent = hub.Requests<Notification>(kBroadcast);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messagetype(), "KEYACTOR");
  EXPECT_EQ(sent[0].path(), "DONGLE");
  EXPECT_EQ(sent[0].valuetype(), "Object");
  EXPECT_EQ(sent[0].value(), R"({"USB": "CONNECTED"})");
  EXPECT_EQ(sent[0].subsystem(), "KEYACTOR");
  EXPECT_EQ(sent[0].priority(), Notification::HIGH);
}

TEST(Notifypoke, DefaultsToScriptAndMidAndTakesOtherPriorityWordsAsLow) {
  fakegrpc::FakeServer hub;
  ASSERT_EQ(Poke(Fields(hub.Address())).exit_status, 0);
  std::vector<std::string> low = Fields(hub.Address());
  low.insert(low.end(), {"-Priority=low", "-Subsystem="});
  ASSERT_EQ(Poke(low).exit_status, 0);

  const auto sent = hub.Requests<Notification>(kBroadcast);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].subsystem(), "SCRIPT");
  EXPECT_EQ(sent[0].priority(), Notification::MID);
  EXPECT_EQ(sent[1].subsystem(), "");
  EXPECT_EQ(sent[1].priority(), Notification::LOW);
}

TEST(Notifypoke, StopsBeforeConnectingOrAfterPrintingTheVersion) {
  fakegrpc::FakeServer hub;
  const std::string address = "-server addr=" + hub.Address();

  const basekit::Completed missing =
      Poke({address, "-MessageType", "m", "-Path", "p", "-ValueType", "string"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find(kInvalid), std::string::npos) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

  const basekit::Completed version = Poke({"-v", address, "-MessageType", "m", "-Path", "p", "-ValueType", "s",
                                           "-Value", "v"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "0.0.3\n");

  const basekit::Completed bad = Poke({"-nosuch"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -nosuch"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("-server addr string\n    \tnotificator server address (default \"localhost:5000\")"),
            std::string::npos)
      << bad.err;

  EXPECT_EQ(hub.CallCount(kBroadcast), 0);
}

TEST(Notifypoke, AHubThatRefusesTheCallIsAFatalError) {
  fakegrpc::FakeServer hub;
  hub.Fail(kBroadcast, grpc::StatusCode::UNKNOWN, "refused");
  const basekit::Completed run = Poke(Fields(hub.Address()));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("[FATAL] Cannot send notification : rpc error: code = Unknown desc = refused"),
            std::string::npos)
      << run.err;
}

TEST(Notifypoke, WaitsForAHubThatIsNotRunningYet) {
  const std::string address = "127.0.0.1:" + std::to_string(progtest::FreePort());
  basekit::Completed run;
  std::thread poke([&] { run = Poke(Fields(address)); });
  // Started well before the hub, so that its first connection attempts find nothing.
  std::this_thread::sleep_for(500ms);
  {
    fakegrpc::FakeServer hub(address);
    EXPECT_TRUE(hub.WaitForCalls(kBroadcast, 1));
    poke.join();
  }
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST(Notifypoke, AnAddressThatCanNeverBeDialledIsAFatalError) {
  const basekit::Completed run = Poke(Fields("ipv4:no-address"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("[FATAL] Cannot dial ipv4:no-address : the target address is not valid: ipv4:no-address"),
            std::string::npos)
      << run.err;
}

// The real hub: the notification reaches a subscriber with the hub's host name in front of its path.
TEST(Notifypoke, ReachesASubscriberOfTheHub) {
  progtest::TempFolder folder("notifypoke");
  const int port = progtest::FreePort();
  progtest::Program hub(CONFHUB_BINARY,
                        {"-http", std::to_string(port), "-conf", folder.PathOf("conf"), "-blob", folder.PathOf("blob"),
                         "-composite", folder.PathOf("configuration.json")},
                        progtest::OneLog(folder.PathOf("confhub.log")));
  ASSERT_TRUE(hub.Started()) << hub.StartError();

  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto channel = progtest::Connect(port);
  ASSERT_TRUE(channel) << hub.Err();
  auto stub = protofiles::NotificationService::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 20s);
  auto reader = stub->OpenNotificationStream(&context, EmptyMessage());
  reader->WaitForInitialMetadata();  // the hub answers with its headers once the stream is registered

  const basekit::Completed run = Poke(Fields(address));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  Notification received;
  while (reader->Read(&received) && received.messagetype() == "Ping") {
  }
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(received.messagetype(), "KEYACTOR");
  EXPECT_EQ(received.path(), std::string(host) + ".DONGLE");
  EXPECT_EQ(received.subsystem(), "SCRIPT");
  EXPECT_EQ(received.priority(), Notification::MID);

  context.TryCancel();
  reader->Finish();
  EXPECT_EQ(hub.Stop(SIGTERM), 0);
}

}  // namespace
