// The system's flows as a browser sees them: requests to the gateway's routes, and the notifications
// the gateway relays on its websocket. Nothing here reaches a daemon at its own port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/process.h"
#include "browser.h"
#include "stack_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// ---- The walk of scripts/devstack --check: every reader of the API document answers 200 ----

class DevstackCheckTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DevstackCheckTest, EveryReaderOfTheApiDocumentAnswers200) {
  auto ran = basekit::Run({"/bin/bash", DEVSTACK_SCRIPT, "--check", "--prebuilt", VANTREL_BINARY_DIR, "--platform", GetParam()},
                          {.time_limit = 100s});
  ASSERT_TRUE(ran) << ran.error().Text();
  const std::string output = ran->out + ran->err;
  EXPECT_EQ(ran->exit_status, 0) << output;
  const auto totals = output.find("devstack: walk: ");
  int walked = 0, refused = -1;
  ASSERT_NE(totals, std::string::npos) << output;
  ASSERT_EQ(std::sscanf(output.c_str() + totals, "devstack: walk: %d GET routes of the API document, %d answered",
                        &walked, &refused), 2)
      << output;
  // Each area has readers; a walk of a few routes would mean the document lost most of them.
  EXPECT_GT(walked, 60) << output;
  EXPECT_EQ(refused, 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Platforms, DevstackCheckTest, ::testing::Values("rpi4", "imx8"),
                         [](const auto& info) { return info.param; });

// ---- Flows through the gateway, followed by a browser on /system/ws/notification ----

class GatewayFlowTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    if (HasFatalFailure()) return;
    browser_ = std::make_unique<Browser>(kGateway, "/system/ws/notification");
    ASSERT_TRUE(browser_->Connected()) << "the gateway did not open /system/ws/notification";
    ASSERT_TRUE(browser_->WaitOpen()) << "the gateway relayed nothing (not even the hub's Ping)";
  }

  void TearDown() override {
    if (HasFailure() && browser_) {
      std::cerr << "--- the browser's messages\n";
      for (const auto& message : browser_->All()) std::cerr << message << "\n";
    }
    browser_.reset();
    StackTest::TearDown();
  }

  static std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
  }

  // A section file of the stack's configuration folder, changed as a program of the device changes
  // it: the new text written aside, then renamed over the old file.
  void ChangeSection(const std::string& file, const std::function<void(nlohmann::ordered_json&)>& change, mode_t mode) {
    const std::string path = stack_->Configurations() + "/" + file;
    auto text = basekit::ReadFile(path);
    ASSERT_TRUE(text) << text.error().Text();
    auto section = nlohmann::ordered_json::parse(*text);
    change(section);
    ASSERT_TRUE(basekit::Write(path, section.dump(1), mode));  // by rename
  }

  // Every label name GET /v2/labels shows.
  std::vector<std::string> LabelNames() {
    const HttpResponse labels = Call("GET", "/v2/labels");
    EXPECT_EQ(labels.status, 200) << labels.body;
    std::vector<std::string> names;
    const auto matrices = nlohmann::json::parse(labels.body, nullptr, false);
    if (!matrices.is_array()) return names;
    for (const auto& matrix : matrices) {
      for (const char* direction : {"In", "Out"}) {
        for (const auto& label : matrix.value(direction, nlohmann::json::array())) {
          for (const auto& name : label.value("Labels", nlohmann::json::array())) names.push_back(name.get<std::string>());
        }
      }
    }
    return names;
  }

  std::unique_ptr<Browser> browser_;
};

// confhub diffs a section file renamed over the old one and broadcasts each changed value under the
// host's name; the gateway relays it to the browser. A pass phrase travels with an empty value.
TEST_F(GatewayFlowTest, ASectionFileChangedByRenameReachesTheBrowser) {
  // The stack's section files that hold pass phrases and PINs are their owner's alone.
  for (const auto& [name, mode] : {std::pair{"wifi.json", 0600}, {"bluetooth.json", 0600}, {"dsp.json", 0644}}) {
    struct stat info {};
    ASSERT_EQ(::stat((stack_->Configurations() + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(mode)) << name;
  }
  const std::string host = HostName();

  ChangeSection("player.json", [](auto& player) { player["volume"] = 42; }, 0644);
  EXPECT_TRUE(browser_->WaitForNotification([&](const Received& r) {
    return r.message_type == "configuration" && r.path == host + ".player.volume" && r.value == "42.000000";
  })) << "no configuration notification for " << host << ".player.volume";

  constexpr const char* kPassPhrase = "n3w-S3cret-phrase";
  ChangeSection("wifi.json", [&](auto& wifi) { wifi["ap-pwd"] = kPassPhrase; }, 0600);
  EXPECT_TRUE(browser_->WaitForNotification([&](const Received& r) {
    return r.message_type == "configuration" && r.path == host + ".wifi.ap-pwd" && r.value.empty();
  })) << "no configuration notification for " << host << ".wifi.ap-pwd";
  for (const auto& message : browser_->All()) EXPECT_EQ(message.find(kPassPhrase), std::string::npos) << message;
}

// A preset stored from the device's state, the device changed, the preset applied back through the
// gateway: the browser sees the apply's progress step by step and then its end, and the value is back.
TEST_F(GatewayFlowTest, ADevicePresetAppliedThroughTheGatewayReportsItsProgressInOrder) {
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
  const auto is_apply = [](const Received& r) {
    return r.message_type == "DevicePreset" && r.path.ends_with("Apply") && r.value == "1";
  };
  ASSERT_TRUE(browser_->WaitForNotification(is_apply)) << "no Apply notification";

  // Each TaskProgress counts one step more, the last counts them all, and Apply comes after it.
  int completed = 0, jobs = 0;
  bool apply_seen = false;
  for (const Received& r : browser_->Notifications()) {
    if (is_apply(r)) apply_seen = true;
    if (r.message_type != "TaskProgress") continue;
    EXPECT_FALSE(apply_seen) << "TaskProgress after Apply: " << r.value;
    EXPECT_TRUE(r.path.ends_with("DevicePresetLoading")) << r.path;
    const auto progress = nlohmann::json::parse(r.value, nullptr, false);
    ASSERT_TRUE(progress.is_object()) << r.value;
    EXPECT_EQ(progress.value("completed", -1), completed + 1) << r.value;
    completed = progress.value("completed", -1);
    jobs = progress.value("jobs", -1);
  }
  EXPECT_GT(completed, 0) << "no TaskProgress notification";
  EXPECT_EQ(completed, jobs);

  const HttpResponse get = Call("GET", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN");
  ASSERT_EQ(get.status, 200) << get.body;
  EXPECT_NE(get.body.find("-3"), std::string::npos) << get.body;
  const HttpResponse last = Call("GET", "/v2/device-preset/last");
  EXPECT_NE(last.body.find("Stage left"), std::string::npos) << last.body;
}

// The player's mode set through the gateway: labelsmith follows the player's stream and names the
// media channels after the new mode, numbered from 1 again, which GET /v2/labels shows.
TEST_F(GatewayFlowTest, ThePlayersModeRenamesTheMediaChannels) {
  const auto media = [](const std::vector<std::string>& names, const std::string& mode) {
    std::multiset<std::string> found;
    for (const auto& name : names)
      if (name.starts_with(mode + "-")) found.insert(name);
    return found;
  };
  ASSERT_EQ(Call("GET", "/v2/player/mode").body, R"({"Value":"USB"})");
  const auto before = media(LabelNames(), "USB");
  ASSERT_FALSE(before.empty()) << "the stack's labels have no media channel";

  const HttpResponse put = Call("PUT", "/v2/player/mode", R"({"Value":"Radio"})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(Call("GET", "/v2/player/mode").body, R"({"Value":"Radio"})");

  // Labels named as the old ones were, each number once per matrix side, in channel order.
  std::multiset<std::string> expected;
  for (const auto& name : before) expected.insert("Radio" + name.substr(3));
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names = LabelNames();
    if (media(names, "Radio") == expected) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(media(names, "Radio"), expected);
  EXPECT_TRUE(media(names, "USB").empty());
}

// The cloud link of the stack bootstraps against the cloud's stand-in and connects to its broker,
// which the cloud area's readers tell.
TEST_F(GatewayFlowTest, TheCloudLinkConnectsToTheCloudsStandIn) {
  HttpResponse connection;
  for (int i = 0; i < 300; ++i) {
    connection = Call("GET", "/cloud/connection");
    if (connection.body == R"({"Value":true})") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(connection.body, R"({"Value":true})") << "the cloud link did not connect within 30 s";
  EXPECT_EQ(Call("GET", "/cloud/bootstrap").body, R"({"Value":true})");
}

// An update image uploaded as a browser's form sends it: the part named "file" lands whole, byte
// for byte, as next.mender in the stack's data folder, and nothing is left beside it.
TEST_F(GatewayFlowTest, AnUploadedUpdateImageLandsWholeInTheDataFolder) {
  // Some megabytes of every byte value, so that the gateway streams the image in many pieces.
  std::mt19937 bytes(24);
  std::string image(2 * 1024 * 1024 + 13, '\0');
  for (char& byte : image) byte = static_cast<char>(bytes() & 0xff);
  const std::string boundary = "----e2eUploadBoundary7MA4YWxkTrZu0gW";
  const std::string body = "--" + boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"comment\"\r\n\r\n" +
                           "not the image\r\n" +
                           "--" + boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"file\"; filename=\"release.mender\"\r\n" +
                           "Content-Type: application/octet-stream\r\n\r\n" + image + "\r\n" +
                           "--" + boundary + "--\r\n";

  const HttpResponse uploaded = Call("POST", "/v2/mender/upload", body, "multipart/form-data; boundary=" + boundary);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(uploaded.body, "");

  auto stored = basekit::ReadFile(stack_->root() + "/data/next.mender");
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_EQ(stored->size(), image.size());
  EXPECT_TRUE(*stored == image) << "the stored image differs from the one uploaded";
  auto leftovers = basekit::Walk(stack_->root() + "/data", ".next.mender*");
  ASSERT_TRUE(leftovers) << leftovers.error().Text();
  EXPECT_TRUE(leftovers->empty()) << (*leftovers)[0];
}

}  // namespace
}  // namespace e2e
