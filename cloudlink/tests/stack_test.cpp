// The built cloudlink among the built daemons it reads (simhal and the stand-ins in simpeers, confhub,
// presetvault, labelsmith), with the cloud's stand-in: the bootstrap endpoint, the real broker over
// TLS and the shadow service. What the cloud and the other programs see of it: the connection
// notification, the subscriptions, the lost first report, the full report's sections and keys, the
// diff report of a volume written in simhal and its throttle, and a broker that goes and comes back.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "basekit/logger.h"
#include "clients/service_clients.h"
#include "cloudlink.grpc.pb.h"
#include "progtest/temp_folder.h"
#include "rpc/follower.h"
#include "service.grpc.pb.h"
#include "stack.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;
using testing::DeviceStack;

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 30s) {
  for (auto end = Steady::now() + patience; Steady::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A subscriber of the hub, as any program of the system is one: every notification with its arrival.
class HubSubscriber {
 public:
  struct Seen {
    Notification notification;
    Steady::time_point at;
  };

  explicit HubSubscriber(const std::string& address)
      : client_(address, log_),
        follower_(client_.NotificationStream([this](const Notification& n) {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({n, Steady::now()});
                  }),
                  {.name = "test subscriber", .retry_delay = 100ms}) {}

  // Until the stream is open a broadcast reaches nobody: one of our own, sent until it comes back.
  bool WaitOpen() {
    const Notification probe{.MessageType = "probe", .Path = "probe", .ValueType = "string", .Value = "",
                             .Subsystem = "TEST", .Priority = Notification::Level::kLow};
    return Eventually([&] {
      (void)client_.SendNotification(probe);
      std::this_thread::sleep_for(100ms);
      return !Of("probe").empty();
    });
  }

  std::vector<Seen> All() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<Seen> Of(const std::string& type) const {
    std::vector<Seen> of;
    for (const auto& seen : All()) {
      if (seen.notification.MessageType == type) of.push_back(seen);
    }
    return of;
  }
  // The connection values of cloudlink's notifications, in order.
  std::vector<std::string> Connection() const {
    std::vector<std::string> values;
    for (const auto& seen : Of("cloudlink")) {
      if (seen.notification.Path.ends_with("connection")) values.push_back(seen.notification.Value);
    }
    return values;
  }
 private:
  basekit::Logger log_{basekit::LogStyle::kLeveled, [](std::string_view) {}};
  NotificatorClient client_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  rpc::StreamFollower follower_;
};

// The sections of a full report and the keys of each, in the document's order.
const std::vector<std::pair<std::string, std::vector<std::string>>> kSections = {
    {"amplifier", {"serial", "hostname", "model", "standby", "signal"}},
    {"bluetooth", {"alias", "power"}},
    {"devicePreset", {"lastApplied", "presets"}},
    {"dsp", {"onboardVersion", "programmingDate"}},
    {"ethernet", {"mac", "ip", "netmask", "method"}},
    {"micro", {"onboardVersion", "programmingDate"}},
    {"client", {"reportInterval", "reportIntervalMin", "reportIntervalMax", "heartbeatInterval"}},
    {"outputConfiguration", {"applied", "presets"}},
    {"player", {"status"}},
    {"security", {"lock"}},
    {"wifi", {"power", "mode", "mac", "ip", "netmask", "apName"}},
    {"os", {"version", "available", "availableDownloaded"}},
    {"general", {"temperatureThreshold", "temperatures", "protections", "led"}},
    {"routing", {"value", "retval"}},
    {"volumeSpecs", {"min", "max", "step"}},
    {"volumes", {}},
};

std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  if (object.is_object()) {
    for (const auto& [key, value] : object.items()) keys.push_back(key);
  }
  return keys;
}

class CloudlinkStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(stack_.Error(), "");
    subscriber_ = std::make_unique<HubSubscriber>(stack_.HubAddress());
    ASSERT_TRUE(subscriber_->WaitOpen());
  }

  void StartCloudlink() {
    ASSERT_TRUE(stack_.StartCloudlink()) << stack_.Error();
    cloudlink_ = &stack_.cloudlink();
    stub_ = cloudlinkproto::CloudlinkService::NewStub(stack_.CloudlinkChannel());
  }

  grpc::Status SetReportInterval(int seconds) {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 10s);
    cloudlinkproto::Integer value;
    value.set_value(seconds);
    cloudlinkproto::Boolean done;
    return stub_->SetReportInterval(&context, value, &done);
  }

  grpc::Status SetOutputGain(double gain) {
    auto hal = serverProtoFiles::DspFunctions::NewStub(
        grpc::CreateChannel(stack_.DspAddress(), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    serverProtoFiles::DSPSetRequest request;
    request.set_section("OUTPUT");
    request.set_channel("CHL001");
    request.set_block("VOLUME01");
    request.set_parameter("GAIN");
    request.set_value(std::to_string(gain));
    serverProtoFiles::GenericResponse reply;
    return hal->SetValue(&context, request, &reply);
  }

  // The shadow's messages on the three subscribed topics each reach cloudlink; published again until
  // they do, since the shadow and cloudlink reconnect on schedules of their own.
  void ExpectSubscribed(const std::string& marker) {
    const std::string prefix = DeviceStack::kPrefix;
    const int nopes = Count(cloudlink_->Err(), "[INFO] Nope\n");
    const std::string accepted = "[INFO] Received message on topic " + prefix + "/update/accepted\n";
    const int accepteds = Count(cloudlink_->Err(), accepted);
    EXPECT_TRUE(Eventually([&] {
      stack_.shadow().PublishGet(prefix, "{}");
      stack_.shadow().PublishAccepted(prefix, R"({"state":{"reported":{"marker":")" + marker + R"("}}})");
      stack_.shadow().Publish(prefix + "/update/rejected", marker);
      std::this_thread::sleep_for(200ms);
      const std::string err = cloudlink_->Err();
      return Count(err, "[INFO] Nope\n") > nopes && Count(err, accepted) > accepteds &&
             err.find("[DEBUG] Rejected message : " + marker + "\n") != std::string::npos;
    })) << cloudlink_->Err();
  }

  progtest::TempFolder folder_{"cloudlink_stack"};
  DeviceStack stack_{folder_};
  std::unique_ptr<HubSubscriber> subscriber_;
  progtest::Program* cloudlink_ = nullptr;
  std::unique_ptr<cloudlinkproto::CloudlinkService::Stub> stub_;
};

TEST_F(CloudlinkStack, ReportsTheDevicesStateToTheShadowThroughTheBroker) {
  const std::string prefix = DeviceStack::kPrefix;
  // The broker is not there yet: the first report, built before any connection, is lost, and the
  // first attempt's error is logged.
  StartCloudlink();
  ASSERT_TRUE(cloudlink_->WaitForErr("[INFO] Publishing to " + prefix + "/update, payload size ", 60s))
      << cloudlink_->Err();
  ASSERT_TRUE(cloudlink_->WaitForErr("[ERROR] Cannot obtain token for broker 127.0.0.1:" +
                                     std::to_string(stack_.BrokerPort())))
      << cloudlink_->Err();
  ASSERT_TRUE(stack_.StartBroker()) << stack_.Error();
  cloudside::ShadowService& shadow = stack_.shadow();

  // Connected within the retry period: the programs are told, and the three subscriptions are made.
  ASSERT_TRUE(Eventually([&] { return !subscriber_->Connection().empty(); })) << cloudlink_->Err();
  EXPECT_EQ(subscriber_->Connection(), std::vector<std::string>{"{\"IsConnected\": true}"});
  const auto notified = subscriber_->Of("cloudlink")[0].notification;
  EXPECT_EQ(notified.ValueType, "Object");
  EXPECT_EQ(notified.Subsystem, "CLOUDLINK");
  ExpectSubscribed("first");
  EXPECT_TRUE(shadow.Documents().empty()) << shadow.Documents()[0].payload;

  // SetReportInterval brings a full report with every section and key.
  ASSERT_TRUE(SetReportInterval(3000).ok());
  ASSERT_TRUE(shadow.WaitForDocuments(1)) << cloudlink_->Err();
  const Json full = Json::parse(shadow.Documents()[0].payload);
  EXPECT_EQ(KeysOf(full), std::vector<std::string>{"state"});
  EXPECT_EQ(KeysOf(full["state"]), std::vector<std::string>{"reported"});
  const Json& reported = full["state"]["reported"];
  std::vector<std::string> sections;
  for (const auto& [section, keys] : kSections) sections.push_back(section);
  EXPECT_EQ(KeysOf(reported), sections);
  for (const auto& [section, keys] : kSections) {
    if (!keys.empty()) {
      EXPECT_EQ(KeysOf(reported[section]), keys) << section;
    }
  }
  EXPECT_EQ(KeysOf(reported["player"]["status"]),
            (std::vector<std::string>{"mode", "current", "currentLength", "state", "playlist", "volume", "seek"}));
  // What the daemons answered: the DSP's volume sections with labelsmith's labels, four channels.
  ASSERT_EQ(reported["volumes"].size(), 3u) << reported["volumes"].dump();
  const char* names[] = {"INPATCH", "INPUT", "OUTPUT"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_THAT(KeysOf(reported["volumes"][i]), ElementsAreArray({"value", "retval"}));
    EXPECT_EQ(reported["volumes"][i]["value"]["name"], names[i]);
    EXPECT_EQ(reported["volumes"][i]["value"]["channels"].size(), 4u);
    EXPECT_FALSE(reported["volumes"][i]["value"]["labels"].empty());
  }
  EXPECT_EQ(reported["client"]["reportInterval"], Json::parse(R"({"value":3000,"retval":100})"));
  EXPECT_EQ(reported["amplifier"]["serial"], "SN-1");
  EXPECT_EQ(reported["general"]["temperatures"].size(), 4u);
  EXPECT_EQ(reported["routing"]["value"].size(), 4u);
  EXPECT_EQ(reported["outputConfiguration"]["applied"]["value"].size(), 4u);

  // Volumes written in simhal 3 s apart: each write's "dsp" notification goes through the hub, and
  // each report it makes holds only the volumes. The hub's own keep-alive ("Ping", every 5 s) is a
  // notification too, so a report comes within 10 s of any notification that was dropped; and
  // reports never come closer than 10 s apart.
  const std::size_t before = shadow.Documents().size();
  const auto burst = Steady::now();
  for (int i = 1; i <= 6; ++i) {
    std::this_thread::sleep_until(burst + (i - 1) * 3s);
    ASSERT_TRUE(SetOutputGain(-i).ok());
  }
  const auto output_gain = [](const cloudside::ShadowDocument& document) {
    const Json diff = Json::parse(document.payload)["state"]["reported"];
    return diff.contains("volumes") ? diff["volumes"][2]["value"]["channels"][0] : Json();
  };
  ASSERT_TRUE(Eventually([&] {
    const auto documents = shadow.Documents();
    return documents.size() > before && output_gain(documents.back()) == -6;
  })) << cloudlink_->Err();
  const auto documents = shadow.Documents();
  ASSERT_GT(documents.size(), before + 1);  // the six writes span 15 s
  EXPECT_LT(documents.size(), before + 6);  // most notifications were dropped
  for (std::size_t i = before; i < documents.size(); ++i) {
    const Json diff = Json::parse(documents[i].payload);
    EXPECT_EQ(KeysOf(diff["state"]["reported"]), std::vector<std::string>{"volumes"}) << documents[i].payload;
    EXPECT_EQ(diff["state"]["reported"]["volumes"][2]["value"]["name"], "OUTPUT");
    if (i > before) {
      // Admitted more than 10 s apart; the publish itself may take a little longer one time than another.
      EXPECT_GT(documents[i].received - documents[i - 1].received, 9500ms) << i - before;
    }
  }

  // The broker goes and comes back: false, then true, the subscriptions again, no new bootstrap.
  stack_.broker().Stop();
  ASSERT_TRUE(Eventually([&] { return subscriber_->Connection().size() == 2; })) << cloudlink_->Err();
  ASSERT_TRUE(stack_.broker().Start());
  ASSERT_TRUE(Eventually([&] { return subscriber_->Connection().size() == 3; }, 60s)) << cloudlink_->Err();
  EXPECT_EQ(subscriber_->Connection(),
            (std::vector<std::string>{"{\"IsConnected\": true}", "{\"IsConnected\": false}", "{\"IsConnected\": true}"}));
  ASSERT_TRUE(shadow.WaitReady());
  ExpectSubscribed("again");
  EXPECT_EQ(stack_.endpoint().Requests().size(), 1u);
  EXPECT_THAT(cloudlink_->Err(), HasSubstr("[WARNING] Connection lost : "));

  EXPECT_EQ(cloudlink_->Stop(SIGTERM), 0) << cloudlink_->Err();
  EXPECT_THAT(cloudlink_->Err(), ::testing::Not(HasSubstr("PRIVATE KEY")));
}

}  // namespace
}  // namespace cloudlink
