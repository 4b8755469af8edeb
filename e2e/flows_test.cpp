// The system's three flows, from outside: a DSP write, a configuration change and a preset's round
// trip, each through the gateway (HTTP) and the notification service only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "http_client.h"
#include "stack.h"
#include "subscriber.h"

namespace e2e {
namespace {

using serpiogate::testing::HttpClient;
using serpiogate::testing::HttpResponse;

constexpr int kGateway = 8080;
constexpr const char* kNotifications = "127.0.0.1:5000";

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Stack::Start();
    ASSERT_TRUE(started) << started.error().Text();
    stack_ = std::move(*started);
    subscriber_ = std::make_unique<Subscriber>(kNotifications);
    ASSERT_TRUE(subscriber_->WaitOpen()) << "no notification stream from confhub";
  }

  HttpResponse Call(std::string_view method, std::string_view target, std::string_view body = {}) {
    auto client = HttpClient::Connect(kGateway);
    EXPECT_TRUE(client) << client.error().Text();
    if (!client) return {};
    auto answer = client->Request(method, target, body, {{"Content-Type", "application/json"}});
    EXPECT_TRUE(answer) << answer.error().Text();
    return answer ? *answer : HttpResponse{};
  }

  std::string HalCalls() {
    auto text = basekit::ReadFile(stack_->root() + "/logs/simhal-calls.jsonl");
    return text ? *text : std::string();
  }

  // The hardware daemon's call log once it holds `text`, or as it is after 5 s: the log is a file
  // the daemon appends to, which may land a moment after the gateway has answered.
  std::string HalCallsHolding(std::string_view text) {
    std::string calls = HalCalls();
    for (int i = 0; i < 250 && calls.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      calls = HalCalls();
    }
    return calls;
  }

  // Logs of the whole stack when a check failed, to see which process went wrong.
  void TearDown() override {
    if (HasFailure() && stack_) {
      for (const char* name : {"simpeers", "confhub", "presetvault", "serpiogate"})
        std::cerr << "--- " << name << ".log\n" << stack_->Log(name) << "\n";
      std::cerr << "--- notifications received\n";
      for (const Received& r : subscriber_->All())
        std::cerr << r.message_type << " " << r.path << " " << r.value_type << " " << r.value << " " << r.subsystem << "\n";
    }
    subscriber_.reset();
    stack_.reset();
  }

  std::unique_ptr<Stack> stack_;
  std::unique_ptr<Subscriber> subscriber_;
};

// An HTTP write of a DSP value reaches the hardware daemon as its "%f" text, reads back, and the
// hardware daemon's "dsp" notification reaches every subscriber.
TEST_F(FlowTest, ADspWriteReachesTheHardwareDaemon) {
  const HttpResponse put = Call("PUT", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN/-6.5");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.body, "");

  const std::string calls = HalCallsHolding(R"(Value: \"-6.500000\")");
  EXPECT_NE(calls.find(R"(Value: \"-6.500000\")"), std::string::npos) << calls;
  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_NE(get.body.find("-6.5"), std::string::npos) << get.body;
  EXPECT_TRUE(subscriber_->WaitFor([](const Received& r) {
    return r.message_type == "dsp" && r.path.ends_with("OUTPUT.CHL001.VOLUME01") && r.value == "-6.500000";
  }));

  const HttpResponse bad = Call("PUT", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN/loud");
  EXPECT_EQ(bad.status, 400) << bad.body;
}

// A section file edited on disk is diffed by confhub and broadcast value by value.
TEST_F(FlowTest, ASectionFileChangeReachesSubscribers) {
  const std::string path = stack_->Configurations() + "/player.json";
  auto text = basekit::ReadFile(path);
  ASSERT_TRUE(text);
  auto player = nlohmann::ordered_json::parse(*text);
  player["volume"] = 42;
  ASSERT_TRUE(basekit::Write(path, player.dump(1), 0644));

  EXPECT_TRUE(subscriber_->WaitFor([](const Received& r) {
    return r.message_type == "configuration" && r.path.ends_with("player.volume") && r.value == "42.000000";
  })) << "no configuration notification for player.volume";

  // The stack's section files that hold pass phrases and PINs are its owner's alone.
  for (const auto& [name, mode] : {std::pair{"wifi.json", 0600}, {"bluetooth.json", 0600}, {"dsp.json", 0644}}) {
    struct stat info {};
    ASSERT_EQ(::stat((stack_->Configurations() + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(mode)) << name;
  }
}

// A preset stored from the device's state, the device changed, the preset applied back: the value
// returns, and the preset service tells its progress and the end of the apply.
TEST_F(FlowTest, APresetIsStoredChangedAndAppliedBack) {
  ASSERT_EQ(Call("PUT", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN/-3").status, 200);
  const HttpResponse saved = Call("POST", "/v2/device-preset/save/1", R"({"Name":"Stage left"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body.find("Stage left"), std::string::npos) << saved.body;

  const HttpResponse list = Call("GET", "/v2/device-preset");
  ASSERT_EQ(list.status, 200) << list.body;
  const auto headers = nlohmann::json::parse(list.body)["Headers"];
  ASSERT_EQ(headers.size(), 1u) << list.body;
  EXPECT_EQ(headers[0]["GUID"], 1);
  EXPECT_EQ(headers[0]["Data"]["Name"], "Stage left");

  ASSERT_EQ(Call("PUT", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN/-20").status, 200);
  const HttpResponse applied = Call("PUT", "/v2/device-preset/apply-all/1");
  ASSERT_EQ(applied.status, 200) << applied.body;

  EXPECT_TRUE(subscriber_->WaitFor([](const Received& r) {
    return r.message_type == "TaskProgress" && r.path.ends_with("DevicePresetLoading") &&
           r.value.find(R"("completed":1,)") != std::string::npos;
  }));
  EXPECT_TRUE(subscriber_->WaitFor([](const Received& r) {
    return r.message_type == "DevicePreset" && r.path.ends_with("Apply") && r.value == "1";
  }));
  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN");
  EXPECT_NE(get.body.find("-3"), std::string::npos) << get.body;
  const HttpResponse last = Call("GET", "/v2/device-preset/last");
  EXPECT_NE(last.body.find("Stage left"), std::string::npos) << last.body;
}

}  // namespace
}  // namespace e2e
