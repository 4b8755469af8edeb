// The programs of the system acting on one amplifier together, each flow driven from outside only as
// a user or a peer drives it: an OSC desk (oscsend, oscdump), a browser on the gateway's HTTP routes
// and websockets, the scheduler's scenes. What reached the hardware is read in the call log of the
// hardware daemon's stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/process.h"
#include "browser.h"
#include "http_client.h"
#include "progtest/program.h"
#include "stack.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using serpiogate::testing::HttpClient;
using serpiogate::testing::HttpResponse;

constexpr int kGateway = 8080;

// Counts the places where `text` occurs in `in`.
std::size_t Count(const std::string& in, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++count;
  return count;
}

// Polls `condition` every 20 ms until it holds or `limit` has passed.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class FamilyFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Stack::Start();
    ASSERT_TRUE(started) << started.error().Text();
    stack_ = std::move(*started);
  }

  void TearDown() override {
    if (HasFailure() && stack_) {
      for (const char* name : {"simpeers", "serpiogate", "oscbridge", "timetabler", "netkeeper", "btwarden", "peerscout",
                               "keyactor", "buspeers"})
        std::cerr << "--- " << name << ".log\n" << stack_->Log(name) << "\n";
    }
    stack_.reset();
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

  // A browser on one of the gateway's websockets, once the gateway has registered it (so that it
  // misses nothing sent after this returns).
  std::unique_ptr<Browser> OpenBrowser(const std::string& path) {
    const std::size_t registered = Count(stack_->Log("serpiogate"), "Register client : ");
    auto browser = std::make_unique<Browser>(kGateway, path);
    EXPECT_TRUE(browser->Connected()) << path;
    EXPECT_TRUE(Eventually([&] { return Count(stack_->Log("serpiogate"), "Register client : ") > registered; }))
        << "the gateway did not register the browser on " << path;
    return browser;
  }

  // oscsend to the OSC bridge, as a desk sends.
  static void OscSend(std::vector<std::string> message) {
    std::vector<std::string> argv = {"/usr/bin/oscsend", "127.0.0.1", "10007"};
    argv.insert(argv.end(), message.begin(), message.end());
    auto ran = basekit::Run(argv);
    ASSERT_TRUE(ran && ran->Status()) << message[0];
  }

  std::unique_ptr<Stack> stack_;
};

// An OSC desk sets a gain: the bridge writes it to the hardware, answers the desk, the gateway reads
// it back, and browsers on the notification and meter websockets see the change and the readings.
TEST_F(FamilyFlow, AnOscDeskSetsADspGain) {
  auto notifications = OpenBrowser("/system/ws/notification");
  auto meters = OpenBrowser("/dsp/ws/autosend");
  progtest::Program dump({"/usr/bin/oscdump", "-L", "10009"}, progtest::Files(stack_->root() + "/logs/oscdump"));
  ASSERT_TRUE(dump.Started()) << dump.StartError();

  // The first datagram may come before oscdump listens: the desk sends again until it is answered.
  const std::string reply = "/dsp/OUTPUT/CHL001/VOLUME01/GAIN f -6.500000";
  bool answered = false;
  for (int round = 0; round < 20 && !answered; ++round) {
    OscSend({"/dsp/OUTPUT/CHL001/VOLUME01/GAIN", "f", "-6.5"});
    answered = Eventually([&] { return dump.Out().find(reply) != std::string::npos; }, 500ms);
  }
  EXPECT_TRUE(answered) << "oscdump printed: " << dump.Out();

  EXPECT_NE(HalCalls().find(R"(Channel: \"CHL001\" Block: \"VOLUME01\" Parameter: \"GAIN\" Value: \"-6.500000\")"),
            std::string::npos);
  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL001/VOLUME01/GAIN");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_NE(get.body.find("-6.5"), std::string::npos) << get.body;

  EXPECT_TRUE(notifications->WaitFor([](const std::string& m) {
    return m.find(R"("MessageType":"dsp")") != std::string::npos && m.find("OUTPUT.CHL001.VOLUME01") != std::string::npos &&
           m.find("-6.500000") != std::string::npos;
  })) << "the notification browser saw none of the gain";
  EXPECT_TRUE(meters->WaitFor([](const std::string& m) { return m.find(R"("Table":)") != std::string::npos; }))
      << "the meter browser saw no reading";
}

// A scene of the scheduler, every second the mute of every output, reaches the hardware through the
// OSC bridge; removed through the gateway, it sends nothing more.
TEST_F(FamilyFlow, ASceneMutesEveryOutputUntilItIsRemoved) {
  ASSERT_EQ(Call("POST", "/timetabler", R"({"Name":"scene","Every":1,"What":"second","Enabled":true})").status, 200);
  const HttpResponse task = Call("POST", "/timetabler/task",
                                 R"({"Story":"scene","At":"00:00","Enabled":true,"Hosts":["127.0.0.1"],)"
                                 R"("Action":{"Address":"/dsp/OUTPUT/*/MUTE01/ON_OFF","Parameters":["1"]}})");
  ASSERT_EQ(task.status, 200) << task.body;

  auto muted = [&](const std::string& channel) {
    return HalCalls().find(R"(Section: \"OUTPUT\" Channel: \")" + channel +
                           R"(\" Block: \"MUTE01\" Parameter: \"ON_OFF\")") != std::string::npos;
  };
  for (const char* channel : {"CHL001", "CHL002", "CHL003", "CHL004"})
    EXPECT_TRUE(Eventually([&] { return muted(channel); })) << channel << " was not muted";
  const HttpResponse mute = Call("GET", "/dsp/OUTPUT/CHL004/MUTE01/ON_OFF");
  EXPECT_NE(mute.body.find('1'), std::string::npos) << mute.body;

  ASSERT_EQ(Call("DELETE", "/timetabler?name=scene").status, 200);
  const HttpResponse list = Call("GET", "/timetabler");
  EXPECT_EQ(list.body.find("scene"), std::string::npos) << list.body;
  // A run already on its way may still land; after that the count stays.
  std::this_thread::sleep_for(1500ms);
  const std::size_t after_removal = Count(HalCalls(), R"(Parameter: \"ON_OFF\")");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Count(HalCalls(), R"(Parameter: \"ON_OFF\")"), after_removal);
}

}  // namespace
}  // namespace e2e
