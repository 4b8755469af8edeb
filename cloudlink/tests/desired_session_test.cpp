// The desired report interval through a session on a manual clock, against the real broker and the
// shadow's stand-in: a refused 0 leaves the settings file as it was, and 2 paces the report task.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "basekit/clock.h"
#include "bootstrap/bootstrap_manager.h"
#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/shadow_service.h"
#include "config/settings.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "mqtt/cloud_session.h"
#include "progtest/port.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "simhal/simhal.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Polls `done` every 20 ms for at most 30 s: for states other threads reach in real time.
bool Soon(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(DesiredSessionTest, TheCloudsReportIntervalPacesTheReportsAndZeroIsRefused) {
  const cloudside::Pki& pki = testing::SharedPki();
  const int port = progtest::FreePort();
  cloudside::Broker broker(pki, port);
  ASSERT_EQ(broker.StartError(), "");
  cloudside::ShadowService shadow(pki, port);
  ASSERT_TRUE(shadow.WaitReady());
  cloudside::DeviceGrant grant = cloudside::GrantOf(pki);
  grant.broker_port = port;
  cloudside::BootstrapEndpoint endpoint(pki, grant);
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  // Every other peer: empty answers, and a notification stream that stays open, so that the
  // receiver never sleeps. The only sleepers on the clock are then the report and evaluation tasks.
  fakegrpc::FakeServer others;
  ASSERT_NE(protofiles::Notification::descriptor(), nullptr);
  testing::ScopedPeers peers({{"DSP", (*hal)->Address()}}, others.Address());

  progtest::TempFolder conf("cloudlink_interval");
  conf.Put("amplifier.json", R"({"serial":"SN-1","platform":"imx8","out-channels":4})");
  conf.Put("mqtt.json", R"({"apibaseurl":"https://a","bootstrapendpoint":"b","heartbeat":false,"heartbeatinterval":30,)"
                   R"("reboot-in-progress":false,"reportinterval":60,"startupdelay":6,"update-in-progress":false,)"
                   R"("website":"https://w"})");
  const std::string settings_text = conf.Read("mqtt.json");
  testing::LogLines log;
  SettingsHandler settings(log.logger(), conf.PathOf("mqtt.json"));
  SectionReaders readers(log.logger(), conf.Root() + "/");
  BootstrapManager bootstrap(log.logger(), "SN-1", endpoint.BaseUrl() + "/api/device/v1/bootstrap",
                             {.certificate = pki.bootstrap.certificate, .key = pki.bootstrap.key, .trust_anchors = pki.ca});
  ASSERT_TRUE(bootstrap.Bootstrap());
  basekit::ManualClock clock;
  auto made = CloudSession::Make(bootstrap, settings, readers, log.logger(), clock,
                                 {.trust_anchors = pki.ca, .telemetry_path = conf.PathOf("telemetry.json")});
  ASSERT_TRUE(made) << made.error().Text();
  CloudSession& session = **made;
  ASSERT_TRUE(session.Connect());
  ASSERT_TRUE(Soon([&] { return session.IsConnected(); }));
  ASSERT_TRUE(others.WaitForCalls("/protofiles.NotificationService/BroadcastNotification", 1));
  const std::string prefix = "devices/vantrel-SN-1/shadow";

  // Each desired message brings a diff report with the interval's outcome (the start's full report
  // may come first, when the connection was up before it went out).
  const auto reported_after = [&](const std::string& desired, const std::string& wanted) {
    const std::size_t before = shadow.Documents().size();
    shadow.PublishDesired(prefix, desired);
    return Soon([&] {
      const auto documents = shadow.Documents();
      for (std::size_t i = before; i < documents.size(); ++i) {
        if (documents[i].payload.find(wanted) != std::string::npos) return true;
      }
      return false;
    });
  };
  EXPECT_TRUE(reported_after(R"({"client":{"reportInterval":{"value":0}}})",
                             R"("client":{"reportInterval":{"value":60,"retval":-300}})")) << log.All();
  EXPECT_EQ(conf.Read("mqtt.json"), settings_text);
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot set reportInterval to 0 : report interval 0 out of range"));
  EXPECT_TRUE(reported_after(R"({"client":{"reportInterval":{"value":2}}})",
                             R"("client":{"reportInterval":{"value":2,"retval":100}})"));

  // The report task takes the new period after the pause it is in: 60 s, then every 2 s.
  const auto reports = [&] { return testing::Occurrences(log.All(), "[INFO] Sending state report ...\n"); };
  const auto advance = [&](std::chrono::seconds by) {
    clock.WaitForSleepers(2);
    clock.Advance(by);
  };
  const int first = reports();
  EXPECT_EQ(first, 1);
  advance(59s);
  advance(1s);
  ASSERT_TRUE(Soon([&] { return reports() == first + 1; })) << log.All();
  for (int i = 1; i <= 3; ++i) {
    advance(1s);
    advance(1s);
    ASSERT_TRUE(Soon([&] { return reports() == first + 1 + i; })) << i;
  }
  clock.WaitForSleepers(2);
  EXPECT_EQ(reports(), first + 4);
  session.Stop();
}

}  // namespace
}  // namespace cloudlink
