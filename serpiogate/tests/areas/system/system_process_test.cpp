// The built gateway with the board's paths as options, the built configuration hub and notifypoke,
// and browsers on the notification websocket (a client library that is not the gateway's).

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "basekit/text.h"
#include "http_client.h"
#include "system_board.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::SystemBoard;

const std::string kClient = std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests/areas/system/notify_client.py";

class SystemProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.StartHub());
    const auto& paths = board_.Board();
    gateway_ = std::make_unique<progtest::Program>(
        std::vector<std::string>{SERPIOGATE_BINARY, "-port", std::to_string(port_), "-static", board_.Path("web"),
                                 "-data", paths.data, "-ntp", paths.ntp, "-uptime", paths.uptime,
                                 "-timedatectl", paths.timedatectl, "-reboot", paths.reboot},
        progtest::OneLog(board_.Path("gateway.log")),
        progtest::Program::Env{{"NOTIFICATION_GRPC_SERVER_URL", board_.HubAddress()}});
    ASSERT_TRUE(gateway_->Started()) << gateway_->StartError();
    ASSERT_TRUE(progtest::WaitForPort(port_)) << board_.Read("gateway.log");
  }

  // A browser that reads until a message holding `until`; ready once connected.
  std::unique_ptr<progtest::Program> Browser(const std::string& until) {
    auto browser = std::make_unique<progtest::Program>(
        std::vector<std::string>{"/usr/bin/python3", kClient,
                                 "ws://127.0.0.1:" + std::to_string(port_) + "/system/ws/notification", until},
        progtest::NextRunFiles(board_.Path("")));
    EXPECT_TRUE(browser->WaitForErr("ready", 20s)) << browser->Err();
    return browser;
  }

  // Sends one notification through the hub with notifypoke.
  void Poke(const std::string& value) {
    progtest::Program poke({NOTIFYPOKE_BINARY, "-server addr=" + board_.HubAddress(), "-MessageType", "Demo", "-Path",
                            "demo", "-ValueType", "string", "-Value", value},
                           progtest::NextRunFiles(board_.Path("")));
    EXPECT_EQ(poke.Wait(20s), 0) << poke.Err();
  }

  // The Values of the demo messages a browser wrote, in order.
  static std::vector<std::string> DemoValues(const progtest::Program& browser) {
    std::vector<std::string> values;
    for (const auto& line : basekit::Split(browser.Err(), "\n")) {
      if (line.find(R"("MessageType":"Demo")") == std::string::npos) continue;
      const auto start = line.find(R"("Value":")") + 9;
      values.push_back(line.substr(start, line.find('"', start) - start));
    }
    return values;
  }

  SystemBoard board_;
  int port_ = progtest::FreePort();
  std::unique_ptr<progtest::Program> gateway_;
};

TEST_F(SystemProcessTest, BrowsersGetTheSameNotificationsInOrderAndALaterOneOnlyLaterOnes) {
  auto first = Browser(R"("Value":"end")");
  auto second = Browser(R"("Value":"end")");
  for (const char* value : {"m1", "m2", "m3"}) Poke(value);
  ASSERT_TRUE(first->WaitForErr(R"("Value":"m3")", 20s)) << first->Err();
  ASSERT_TRUE(second->WaitForErr(R"("Value":"m3")", 20s)) << second->Err();
  auto later = Browser(R"("Value":"end")");
  for (const char* value : {"m4", "m5", "end"}) Poke(value);
  for (auto* browser : {first.get(), second.get(), later.get()}) EXPECT_EQ(browser->Wait(30s), 0) << browser->Err();

  const std::vector<std::string> all = {"m1", "m2", "m3", "m4", "m5", "end"};
  EXPECT_EQ(DemoValues(*first), all);
  EXPECT_EQ(DemoValues(*second), all);
  EXPECT_EQ(DemoValues(*later), (std::vector<std::string>{"m4", "m5", "end"}));
  // Every key of the record, the host name in front of the path as the hub sends it.
  const std::string err = first->Err();
  const auto line = err.substr(err.find(R"({"MessageType":"Demo")"));
  EXPECT_NE(line.find(R"(","ValueType":"string","Value":"m1","Subsystem":"SCRIPT","Priority":1})"), std::string::npos)
      << line;
}

TEST_F(SystemProcessTest, TheHubsKeepAliveIsRelayedToo) {
  auto browser = Browser(R"("MessageType":"Ping")");
  ASSERT_EQ(browser->Wait(30s), 0) << browser->Err();  // the hub pings every 5 s
  EXPECT_NE(browser->Err().find(R"({"MessageType":"Ping","Path":")"), std::string::npos) << browser->Err();
  EXPECT_NE(browser->Err().find(R"(","ValueType":"string","Value":"","Subsystem":")"), std::string::npos) << browser->Err();
}

TEST_F(SystemProcessTest, AChangedPasswordHashArrivesWithAnEmptyValue) {
  auto browser = Browser("softLockPasswordHash");
  board_.Put("conf/security.json", R"({"softLock":true,"softLockPasswordHash":"9f86d081884c","tokens":["t-1","t-2"]})");
  ASSERT_EQ(browser->Wait(30s), 0) << browser->Err();
  const std::string err = browser->Err();
  EXPECT_NE(err.find(R"(softLockPasswordHash","ValueType":"string","Value":"")"), std::string::npos) << err;
  EXPECT_EQ(err.find("9f86d081884c"), std::string::npos) << err;
}

TEST_F(SystemProcessTest, RelayingResumesOnceTheHubIsBack) {
  auto browser = Browser(R"("Value":"back")");
  board_.StopHub();
  ASSERT_TRUE(board_.StartHub());
  // The gateway opens the stream again within about 5 s; what is sent before that is lost.
  bool seen = false;
  for (int attempt = 0; attempt < 30 && !seen; ++attempt) {
    Poke("back");
    seen = browser->WaitForErr(R"("Value":"back")", 500ms);
  }
  EXPECT_TRUE(seen) << browser->Err();
}

TEST_F(SystemProcessTest, TheRebootNotificationArrivesBeforeTheRebootProgramRuns) {
  auto browser = Browser(R"("ValueType":"bool","Value":"true")");
  auto client = testing::HttpClient::Connect(port_);
  ASSERT_TRUE(client);
  auto answer = client->Request("GET", "/system/reboot");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  ASSERT_TRUE(browser->WaitForErr(R"(reboot","ValueType":"bool","Value":"true","Subsystem":"system","Priority":2})", 20s))
      << browser->Err();
  EXPECT_EQ(board_.StandinRuns().find("umount-and-reboot.sh"), std::string::npos) << "the program waits 2 s";
  EXPECT_TRUE(testing::WaitUntil([&] { return board_.StandinRuns().find("umount-and-reboot.sh") != std::string::npos; }, 15s));
}

TEST_F(SystemProcessTest, ASetTimeZoneIsAnnouncedAsReadBack) {
  auto browser = Browser(R"("MessageType":"timezone")");
  auto client = testing::HttpClient::Connect(port_);
  ASSERT_TRUE(client);
  auto answer = client->Request("PUT", "/v2/system/timezone", R"({"Value":"Asia/Tokyo"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  ASSERT_EQ(browser->Wait(30s), 0) << browser->Err();
  EXPECT_NE(browser->Err().find(R"(timezone","ValueType":"string","Value":"Asia/Tokyo","Subsystem":"system","Priority":0})"),
            std::string::npos)
      << browser->Err();
}

}  // namespace
}  // namespace serpiogate
