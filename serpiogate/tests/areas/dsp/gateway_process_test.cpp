// The built serpiogate program against simhal: a few DSP and microcontroller requests over HTTP and
// the readings of both websockets, as a browser meets them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// The fixture runs simhal inside the test process and the built program as a forked child whose
// environment carries simhal's address. A test then speaks HTTP to the child's port and checks
// both the replies and the calls simhal recorded, so a value is followed from URL to gRPC request.
// Order matters: simhal must run before its address is known, and the child must accept
// connections before a test body starts. Teardown ends the child before simhal stops.
extern char** environ;

#include "hal_area.h"
#include "http_client.h"
#include "progtest/port.h"
#include "simhal/simhal.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpClient;

class GatewayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hal = simhal::SimHal::Start({.autosend_interval = 20ms, .status_interval = 100ms});
    // A fatal failure here skips the test body but not TearDown, which therefore checks pid_ and
    // hal_ before using them.
    ASSERT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    // The process ID keeps test programs that run at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("gateway_process_test." + std::to_string(::getpid()));
    fs::create_directories(folder_ / "web");
    std::ofstream(folder_ / "web" / "index.html") << "INDEX";
    port_ = progtest::FreePort();
    // Everything the child needs is made before the fork: simhal's threads run here.
    std::vector<std::string> args = {SERPIOGATE_BINARY, "-port", std::to_string(port_), "-static", (folder_ / "web").string()};
    std::vector<std::string> env = {"DSP_GRPC_SERVER_URL=" + hal_->Address(),
                                    "AMPLIFIER_CONFIGURATION_FILE_PATH=" + (folder_ / "amplifier.json").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      // Inherited copies are dropped so that each of the two variables is defined once, with the
      // test's value. The "=" belongs to the prefix: a variable whose name merely starts the same
      // way is still passed on.
      if (!text.starts_with("DSP_GRPC_SERVER_URL=") && !text.starts_with("AMPLIFIER_CONFIGURATION_FILE_PATH=")) {
        env.emplace_back(text);
      }
    }
    // These pointers lead into the strings of args and env, so neither vector may change from here
    // until execve: a reallocation would leave them dangling. execve finds the end of both arrays
    // by the null pointer.
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at execve, while the copies dup2 makes as 1 and 2 do not
    // inherit the flag and stay open in the program.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = ::fork();
    // Only the forking thread exists in the child, and a lock held by another thread would stay
    // locked, so the child makes nothing but plain system calls. If execve fails, _exit ends the
    // copy without running the test program's exit handlers.
    if (pid_ == 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(null);
    // fork returns long before the program listens, so connecting is retried; a child that never
    // listens fails the test here.
    ASSERT_TRUE(testing::WaitFor([&] { return static_cast<bool>(HttpClient::Connect(port_)); }));
  }
  void TearDown() override {
    // The check matters because kill with -1 signals every process the user may signal, and -1 is
    // both the initial value and what a failed fork returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (hal_) hal_->Stop();
    fs::remove_all(folder_);
  }

  std::unique_ptr<simhal::SimHal> hal_;
  fs::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(GatewayProcessTest, ServesTheDspAndMicroAreasAndTheirWebsockets) {
  auto client = HttpClient::Connect(port_);
  ASSERT_TRUE(client) << client.error().Text();
  // A lambda that returns a value cannot use ASSERT, so a failed request is reported and yields a
  // default response instead of dereferencing an empty result.
  const auto request = [&](std::string method, std::string target, std::string body = {}) {
    auto answer = client->Request(method, target, body);
    EXPECT_TRUE(answer) << target;
    return answer ? *answer : testing::HttpResponse{};
  };
  EXPECT_EQ(request("PUT", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN/-6.25").status, 200);
  // The number is parsed and written again with six decimals, so -6.25 arrives as -6.250000.
  EXPECT_EQ(hal_->Calls("SetValue").at(0).request,
            R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.250000")");
  auto value = request("GET", "/dsp/OUTPUT/CHL002/VOLUME01/GAIN");
  EXPECT_EQ(value.body, R"({"Type":"float","Result":"-6.250000"})");
  EXPECT_EQ(value.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request("PUT", "/v2/micro/led", R"({"Value":false})").status, 200);
  EXPECT_EQ(request("GET", "/v2/micro/led").body, R"({"Value":false})");
  EXPECT_EQ(request("PUT", "/v2/micro/board-id", R"({"Value":"x"})").body,
            R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type int32"})");
  // A path of neither area is the web application's.
  EXPECT_EQ(request("GET", "/dsp").body, "INDEX");

  ASSERT_EQ(request("PUT", "/dsp/autosend/start/CHL001/OUTPUT").status, 200);
  // Both readers are started before either result is awaited.
  auto meters = testing::WsClient({"read", "ws://127.0.0.1:" + std::to_string(port_) + "/dsp/ws/autosend", "1", "3"});
  auto status = testing::WsClient({"read", "ws://127.0.0.1:" + std::to_string(port_) + "/micro/ws/temperature", "1", "1"});
  std::vector<std::string> outputs;
  for (auto* done : {&meters, &status}) {
    auto finished = done->get();
    ASSERT_TRUE(finished) << finished.error().Text();
    EXPECT_EQ(finished->exit_status, 0) << finished->out << finished->err;
    outputs.push_back(finished->out);
  }
  // The meter value itself is left open; only the text before it is fixed.
  EXPECT_NE(outputs[0].find(R"(0 {"Table":"output","Channel":"CHL001","Value":)"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[1].find(R"(0 {"Status":[{"Channel":"CHL001","Protection":false,"Temperature":35},)"), std::string::npos)
      << outputs[1];
}

// Values the hardware daemon must never see: text that is not UTF-8, a save's file name with a
// control character or a channel that is no channel key, a number that is not-a-number with a sign.
TEST_F(GatewayProcessTest, RefusesBadPathValuesBeforeAnyCall) {
  auto client = HttpClient::Connect(port_);
  ASSERT_TRUE(client) << client.error().Text();
  const std::string bad_name = "invalid preset file name ";
  // msg is written as it stands in the reply body, already escaped for JSON: a quoted NUL appears
  // as \\x00 with two backslashes.
  const struct {
    std::string target;
    std::string msg;
  } cases[] = {
      {"/dsp/%FF/CHL001/VOLUME01/GAIN/-3", "path parameter section is not valid UTF-8"},
      {"/dsp/INPUT/CHL%C3%28/VOLUME01/GAIN/delta/1", "path parameter channel is not valid UTF-8"},
      {"/dsp/filter/type/INPUT/CHL001/EQ01/%C0%AF", "path parameter type is not valid UTF-8"},
      {"/dsp/INPUT/CHL001/VOLUME01/GAIN/-nan", R"(strconv.ParseFloat: parsing \"-nan\": invalid syntax)"},
      {"/dsp/INPUT/CHL001/VOLUME01/GAIN/+NaN", R"(strconv.ParseFloat: parsing \"+NaN\": invalid syntax)"},
      {"/dsp/INPUT/CHL001/VOLUME01/GAIN/delta/nan(12)", R"(strconv.ParseFloat: parsing \"nan(12)\": invalid syntax)"},
      {"/data/factory-presets/save/CHL001/x%00y",
       R"(invalid preset file name \"x\\x00y\": it holds a control character)"},
      {"/data/factory-presets/save/CHL001/x%0ay", R"(invalid preset file name \"x\\ny\": it holds a control character)"},
      {"/data/factory-presets/save/%2Fetc/stage.json",
       R"(invalid channel \"/etc\": a channel key is CHL and three digits)"},
      {"/data/factory-presets/save/CHL001%2F..%2F../stage.json",
       R"(invalid channel \"CHL001/../..\": a channel key is CHL and three digits)"},
      {"/data/factory-presets/save/CHL001/%FF.json", "path parameter path is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto answer = client->Request("PUT", c.target, "");
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, 400) << c.target;
    EXPECT_EQ(answer->body, R"({"status":400,"msg":")" + c.msg + R"("})") << c.target;
  }
  // These are the methods the targets above would have reached, counted once after all cases.
  for (const char* method : {"SetValue", "SetValueDelta", "SetFilterType", "SaveFactoryPresetToFile"}) {
    EXPECT_EQ(hal_->CallCount(method), 0) << method;
  }
  // Still serving; and infinity is a number, which the daemon decides on.
  auto value = client->Request("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-2.5", "");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->status, 200);
  ASSERT_TRUE(client->Request("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-Inf", ""));
  const auto calls = hal_->Calls("SetValue");
  ASSERT_EQ(calls.size(), 2u);
  // Unlike -nan, -Inf passes the parser, and it is forwarded as that word, not with six decimals.
  EXPECT_EQ(calls[1].request, R"(Section: "INPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-Inf")");
}

}  // namespace
}  // namespace serpiogate
