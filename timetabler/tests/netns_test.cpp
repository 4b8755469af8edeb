// In a network namespace of the test's own: host names resolved by Avahi (the D-Bus kit's pair),
// and a task that makes the built oscbridge mute every output channel of simhal, end to end.

#include <grpcpp/grpcpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "basekit/logger.h"
#include "buspeers/avahi.h"
#include "buspeers/private_bus.h"
#include "dbuskit/bus.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "src/avahi.h"
#include "timetabler.grpc.pb.h"

namespace timetabler {
namespace {

using namespace std::chrono_literals;

// Polls every 20 ms until the predicate holds or the limit passes. The predicate may change
// captured state, so the caller can read the result of the last attempt afterwards. The steady
// clock keeps a change of the wall time from stretching or cutting the wait.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 30s) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last try after the deadline: a condition met during the final sleep still counts, and a
  // limit of zero still asks once.
  return pred();
}

TEST(Avahi, APublishedNameResolvesToItsAddressAnUnknownOneFails) {
  auto bus = buspeers::PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  auto avahi = buspeers::AvahiPair::Start(**bus, {.device_interface = "eth0", .ipv6 = false});
  ASSERT_TRUE(avahi) << avahi.error().Text();
  ASSERT_TRUE((*avahi)->Publish({.name = "amp-1", .host = "amp-1", .address = "10.250.0.11", .port = 4569, .txt = {}}));
  auto connection = (*bus)->Connect();
  ASSERT_TRUE(connection) << connection.error().Text();
  AvahiResolver resolver(std::shared_ptr<dbuskit::Bus>(std::move(*connection)));
  // Starts as a failure so that the message below has an error to print; each attempt overwrites
  // it, and the streamed text is evaluated only when the expectation fails.
  basekit::Result<std::string> resolved = basekit::Fail("not yet");
  EXPECT_TRUE(WaitUntil([&] { return (resolved = resolver.Resolve("amp-1.local")).has_value(); }))
      << resolved.error().Text() << "\n" << (*avahi)->Logs();
  EXPECT_EQ(resolved.value_or(""), "10.250.0.11");
  EXPECT_FALSE(resolver.Resolve("nobody-here.local"));
}

TEST(EndToEnd, ATaskEverySecondMutesEveryOutputChannelThroughTheBridge) {
  progtest::TempFolder folder("timetabler_e2e");
  folder.Put("amplifier.json", R"({"serial": "SN-1"})");
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  // The hub and the hal are declared before the programs that are given their addresses, so they
  // are also destroyed after them.
  fakegrpc::FakeServer hub;
  const protofiles::Notification linked;  // the fake serves the hub's contract
  (void)linked;
  progtest::Program bridge(OSCBRIDGE_BINARY,
                           {"-verbose", "-amplifier", folder.PathOf("amplifier.json"), "-scheme",
                            std::string(VANTREL_SOURCE_DIR) + "/testkit/simhal/fixtures/scheme.json", "-timeout", "2000"},
                           progtest::Files(folder.PathOf("oscbridge")), {{"DSP_GRPC_SERVER_URL", (*hal)->Address()}});
  // The bridge has to be listening before the task exists, because the task runs every second from
  // then on.
  ASSERT_TRUE(bridge.WaitForErr("Start listening on 0.0.0.0:10007", 20s)) << bridge.Err();
  const int port = progtest::FreePort();
  // The bus address leads nowhere, which leaves the timetabler without a resolver and forces the
  // fallback to the plain host name checked at the end.
  progtest::Program timetabler(TIMETABLER_BINARY,
                               {"-http", std::to_string(port), "-verbose", "-config", folder.PathOf("timetabler.json")},
                               progtest::Files(folder.PathOf("timetabler")),
                               {{"NOTIFICATION_GRPC_SERVER_URL", hub.Address()}, {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent"}});
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s)) << timetabler.Err();
  auto stub = timetablerproto::TimetablerService::NewStub(channel);
  timetablerproto::EmptyMessage empty;
  // The story goes in first, since a task is refused when its story is not found.
  timetablerproto::AddStoryMessage story;
  story.set_name("Mute");
  story.set_every(1);
  story.set_what("second");
  story.set_enabled(true);
  {
    // A ClientContext serves a single call, hence a fresh one in its own scope for each rpc.
    grpc::ClientContext context;
    ASSERT_TRUE(stub->AddStory(&context, story, &empty).ok());
  }
  timetablerproto::AddTaskMessage task;
  task.set_story("Mute");
  task.mutable_action()->set_address("/dsp/OUTPUT/*/MUTE01/ON_OFF");
  task.mutable_action()->add_parameters("1");
  task.add_hosts("127.0.0.1");
  task.set_enabled(true);
  {
    grpc::ClientContext context;
    ASSERT_TRUE(stub->AddTask(&context, task, &empty).ok());
  }
  // True only once all four channels read 1; a value the hal does not have counts as 0, so polling
  // goes on.
  const auto muted = [&] {
    for (const char* channel_key : {"CHL001", "CHL002", "CHL003", "CHL004"}) {
      if ((*hal)->Value("OUTPUT", channel_key, "MUTE01", "ON_OFF").value_or(0) != 1.0f) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitUntil(muted)) << timetabler.Err() << bridge.Err();
  EXPECT_THAT(timetabler.Err(), ::testing::HasSubstr("no local dns resolver available, fallback to hostname 127.0.0.1"));
  // One broadcast for AddStory and one for AddTask; the runs of the task, at least one by now, add
  // none.
  EXPECT_EQ(hub.CallCount("/protofiles.NotificationService/BroadcastNotification"), 2);
}

}  // namespace
}  // namespace timetabler
