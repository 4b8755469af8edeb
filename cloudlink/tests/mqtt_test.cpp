// The MQTT session against the real broker (mosquitto with TLS and client certificates) and the
// shadow's stand-in: trust, the connection loop's waits on a manual clock, subscriptions, the
// connection notification, the shadow's messages and the size rule.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "basekit/clock.h"
#include "bootstrap/bootstrap_manager.h"
#include "bootstrap/broker.h"
#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/shadow_service.h"
#include "config/settings.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "mqtt/cloud_session.h"
#include "mqtt/connection.h"
#include "progtest/port.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Polls `done` every 20 ms for at most `patience`: for states other threads reach in real time.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 30s) {
  for (auto waited = 0ms; waited < patience; waited += 20ms) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class MqttTest : public ::testing::Test {
 protected:

  MqttEndpoint EndpointOn(int port) const {
    return {.host = "127.0.0.1",
            .port = port,
            .client_id = pki_->device_id,
            .certificate_pem = cloudside::ReadPem(pki_->device.certificate),
            .key_pem = cloudside::ReadPem(pki_->device.key),
            .trust_anchors = pki_->ca};
  }

  const cloudside::Pki* pki_ = &testing::SharedPki();
  testing::LogLines log_;
};

TEST_F(MqttTest, ConnectsOnlyToABrokerItCanTrust) {
  using Which = cloudside::ServerCertificate;
  struct Case {
    const char* name;
    Which certificate;
    bool connects;
  };
  const Case cases[] = {
      {"the test CA's broker", Which::kTestCa, true},
      {"a broker of another CA", Which::kOtherCa, false},
      {"a broker certificate for another host name", Which::kOtherHost, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = progtest::FreePort();
    cloudside::Broker broker(*pki_, port, c.certificate);
    ASSERT_EQ(broker.StartError(), "");
    basekit::RealClock clock;
    auto connection = MqttConnection::Make(EndpointOn(port), {}, log_.logger(), clock);
    ASSERT_TRUE(connection) << connection.error().Text();
    auto first = (*connection)->Connect(20s);
    EXPECT_EQ(first.has_value(), c.connects) << (first ? "" : first.error().Text()) << broker.Log();
    EXPECT_EQ((*connection)->IsConnected(), c.connects);
  }
}

TEST_F(MqttTest, RetriesEveryFiveSecondsUntilConnectedThenDoublesFromOneSecondAfterALoss) {
  const int port = progtest::FreePort();
  basekit::ManualClock clock;
  std::atomic<int> attempts{0}, connections{0}, losses{0};
  auto made = MqttConnection::Make(EndpointOn(port),
                                   {.on_connected = [&] { ++connections; },
                                    .on_lost = [&](const std::string&) { ++losses; },
                                    .on_attempt = [&] { ++attempts; }},
                                   log_.logger(), clock);
  ASSERT_TRUE(made);
  MqttConnection& connection = **made;
  EXPECT_FALSE(connection.Connect(20s)) << log_.All();  // nothing listens yet: the first attempt's error

  // One wait of `seconds`: no attempt a second before its end, one at its end.
  auto expect_wait = [&](int seconds) {
    SCOPED_TRACE(seconds);
    const int before = attempts.load();
    clock.WaitForSleepers(1);
    clock.Advance(std::chrono::seconds(seconds - 1));
    EXPECT_EQ(clock.Sleepers(), 1u);
    EXPECT_EQ(attempts.load(), before);
    clock.Advance(1s);
    EXPECT_TRUE(Eventually([&] { return attempts.load() == before + 1; }));
  };
  expect_wait(5);
  expect_wait(5);
  auto broker = std::make_unique<cloudside::Broker>(*pki_, port);
  ASSERT_EQ(broker->StartError(), "");
  expect_wait(5);
  ASSERT_TRUE(Eventually([&] { return connections.load() == 1; }));
  broker->Stop();
  ASSERT_TRUE(Eventually([&] { return losses.load() == 1; }));
  EXPECT_FALSE(connection.IsConnected());
  for (int seconds : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 600, 600}) expect_wait(seconds);
  ASSERT_TRUE(broker->Start());
  expect_wait(600);
  ASSERT_TRUE(Eventually([&] { return connections.load() == 2; }));
  broker->Stop();
  ASSERT_TRUE(Eventually([&] { return losses.load() == 2; }));
  expect_wait(1);  // back to 1 s after a connection
  connection.Stop();
}

// Points every daemon the session reaches at a closed port but the notification service.
class PeerAddresses {
 public:
  explicit PeerAddresses(const std::string& notification) {
    for (const char* key : {"DSP", "TUNEPLAY", "BLUETOOTH", "NETWARDEN", "NETKEEPER", "UPKEEPER", "DEVICEPRESET",
                            "LABELSMITH"}) {
      Set(std::string(key) + "_GRPC_SERVER_URL", "127.0.0.1:1");
    }
    Set("NOTIFICATION_GRPC_SERVER_URL", notification);
  }
  ~PeerAddresses() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }

 private:
  void Set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
  }
  std::vector<std::string> names_;
};

constexpr const char* kBroadcast = "/protofiles.NotificationService/BroadcastNotification";

TEST_F(MqttTest, TheSessionSubscribesTellsTheOtherProgramsAndAnswersTheShadow) {
  const int port = progtest::FreePort();
  cloudside::Broker broker(*pki_, port);
  ASSERT_EQ(broker.StartError(), "");
  cloudside::ShadowService shadow(*pki_, port);
  ASSERT_TRUE(shadow.WaitReady());
  cloudside::DeviceGrant grant = cloudside::GrantOf(*pki_);
  grant.broker_port = port;
  cloudside::BootstrapEndpoint endpoint(*pki_, grant);
  fakegrpc::FakeServer hub;
  PeerAddresses peers(hub.Address());

  progtest::TempFolder conf("cloudlink_session");
  conf.Put("amplifier.json", R"({"serial":"SN-1","platform":"imx8"})");
  SettingsHandler settings(log_.logger(), conf.PathOf("mqtt.json"));
  SectionReaders readers(log_.logger(), conf.Root() + "/");
  BootstrapManager bootstrap(log_.logger(), "SN-1", endpoint.BaseUrl() + "/api/device/v1/bootstrap",
                             {.certificate = pki_->bootstrap.certificate,
                              .key = pki_->bootstrap.key,
                              .trust_anchors = pki_->ca});
  ASSERT_TRUE(bootstrap.Bootstrap());
  basekit::RealClock clock;
  auto made = CloudSession::Make(bootstrap, settings, readers, log_.logger(), clock,
                                 {.trust_anchors = pki_->ca, .telemetry_path = conf.PathOf("telemetry.json")});
  ASSERT_TRUE(made) << made.error().Text();
  CloudSession& session = **made;
  const std::string prefix = "devices/vantrel-SN-1/shadow";
  ASSERT_TRUE(session.Connect());
  ASSERT_TRUE(Eventually([&] { return session.IsConnected(); }));

  // The connection notification, and the three subscriptions (a message on each topic arrives).
  ASSERT_TRUE(hub.WaitForCalls(kBroadcast, 1));
  auto notified = hub.Requests<protofiles::Notification>(kBroadcast);
  EXPECT_EQ(notified[0].messagetype(), "cloudlink");
  EXPECT_EQ(notified[0].path(), "connection");
  EXPECT_EQ(notified[0].value(), "{\"IsConnected\": true}");
  EXPECT_EQ(notified[0].subsystem(), "CLOUDLINK");
  shadow.PublishGet(prefix, "{}");
  ASSERT_TRUE(Eventually([&] { return log_.All().find("[INFO] Nope\n") != std::string::npos; }));

  // The first report was built before the connection and lost.
  EXPECT_TRUE(shadow.Documents().empty());
  // An accepted message with the reported half only brings no report; one without state a full one.
  shadow.PublishAccepted(prefix, R"({"state":{"reported":{"client":{}}}})");
  shadow.PublishAccepted(prefix, "{}");
  ASSERT_TRUE(shadow.WaitForDocuments(1));
  auto full = nlohmann::json::parse(shadow.Documents()[0].payload);
  EXPECT_EQ(full["state"]["reported"]["amplifier"]["serial"], "SN-1");
  EXPECT_EQ(full["state"]["reported"].size(), 16u);
  // The gateway's full report.
  session.SendFullReport();
  ASSERT_TRUE(shadow.WaitForDocuments(2));
  EXPECT_EQ(shadow.Documents()[1].topic, prefix + "/update");

  // Size: 8192 bytes go without the error line, 8193 with it, and the rejection that follows is logged.
  session.Publish(prefix + "/update", std::string(8192, 'x'));
  ASSERT_TRUE(shadow.WaitForDocuments(3));
  EXPECT_THAT(log_.All(), Not(HasSubstr("Message size exceeds 8kB")));
  session.Publish(prefix + "/update", std::string(8193, 'x'));
  ASSERT_TRUE(shadow.WaitForDocuments(4));
  EXPECT_THAT(log_.All(), HasSubstr("[ERROR] Message size exceeds 8kB, the message will be rejected by the broker\n"));
  EXPECT_TRUE(Eventually([&] { return log_.All().find("[ERROR] Broker rejected a report message") != std::string::npos; }));
  EXPECT_THAT(log_.All(), HasSubstr("[INFO] Publishing to " + prefix + "/update, payload size 8.00 kB\n"));

  // The broker goes and comes back: false, then true again, and the subscriptions are made again,
  // with no new bootstrap.
  broker.Stop();
  ASSERT_TRUE(Eventually([&] { return !session.IsConnected(); }));
  ASSERT_TRUE(hub.WaitForCalls(kBroadcast, 2));
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(Eventually([&] { return session.IsConnected(); }, 60s));
  ASSERT_TRUE(hub.WaitForCalls(kBroadcast, 3));
  notified = hub.Requests<protofiles::Notification>(kBroadcast);
  EXPECT_EQ(notified[1].value(), "{\"IsConnected\": false}");
  EXPECT_EQ(notified[2].value(), "{\"IsConnected\": true}");
  ASSERT_TRUE(shadow.WaitReady());
  const auto nopes = [&] {
    const std::string all = log_.All();
    int count = 0;
    for (auto at = all.find("[INFO] Nope\n"); at != std::string::npos; at = all.find("[INFO] Nope\n", at + 1)) ++count;
    return count;
  };
  EXPECT_TRUE(Eventually([&] {
    shadow.PublishGet(prefix, "{}");  // the shadow itself reconnects on its own schedule
    return nopes() >= 2;
  }));
  EXPECT_EQ(endpoint.Requests().size(), 1u);
  EXPECT_THAT(log_.All(), HasSubstr("[WARNING] Connection lost : "));
  EXPECT_THAT(log_.All(), Not(HasSubstr("PRIVATE KEY")));
  session.Stop();
}

}  // namespace
}  // namespace cloudlink
