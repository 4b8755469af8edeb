// The device-preset area against the built preset service on a free port, in temporary folders,
// with simhal and stand-ins in place of the preset service's own peers.

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "areas/area_fixture.h"
#include "areas/device_preset/device_preset_controller.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "http_client.h"
#include "progtest/port.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.pb.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "technology.pb.h"

extern char** environ;

namespace serpiogate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using device_preset::DevicePresetController;
using testing::AreaFixture;

// The preset service in the background, its standard error kept in a file; SIGTERM at the end.
class PresetServiceProcess {
 public:
  // Builds the argument and environment lists in the parent, then forks and replaces the child
  // with the binary. The variables in env are added to the inherited environment. execve searches
  // no PATH, so PRESETVAULT_BINARY has to be a usable path; if it cannot be run, the child ends
  // with status 127.
  PresetServiceProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const fs::path& err_file)
      : err_file_(err_file) {
    std::vector<std::string> argv_text = {PRESETVAULT_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // The pointers refer into the strings of argv_text and env_text, so both vectors must be
    // complete by now: growing one later could move its strings and leave the pointers dangling.
    // The closing nullptr entries are what execve uses to find the end of the lists.
    for (auto& text : argv_text) argv.push_back(text.data());
    for (auto& text : env_text) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // O_TRUNC drops the text of an earlier run. O_CLOEXEC closes this descriptor in the new
    // program, while the copy dup2 makes as descriptor 2 stays open across execve.
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // All allocation is done before this point. gRPC threads may be running in the parent, and a
    // child forked from a threaded process may call just async-signal-safe functions before
    // execve, which dup2, execve and _exit are.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(err);
  }
  // Blocks until the service has exited, so no zombie is left and the next test does not overlap
  // with this process.
  ~PresetServiceProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Reads the file afresh, so the text is what the service has written up to this call. The tests
  // append it to failure messages.
  std::string Err() const {
    std::ifstream in(err_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path err_file_;
  pid_t pid_ = -1;
};

// Pastes name in unescaped, so it must hold no quote or backslash. The header carries no Type,
// which is why the listings expect "Type":"". INPUT is the one audio section, and the nesting test
// relies on "Groups" following directly after "AudioSettings".
std::string PresetText(const std::string& name) {
  return R"({"Header":{"Version":2,"Name":")" + name +
         R"(","Model":1,"Scheme":"SIMAMP-4","BlockDataSize":0,"Creator":"SERPIO"},)"
         R"("AudioSettings":{"INPUT":{"CHL001":{"VOLUME01":{"GAIN":-3}}}},"Groups":null,)"
         R"("OutputConfiguration":null,"Wifi":{},"Ethernet":{"method":"dhcp"},"Bluetooth":{},)"
         R"("Player":{"mode":"USB","volume":50},"AES":false,"Labels":{}})";
}

// The temporary stream is flushed and closed at the end of its statement, so the file is complete
// when Put returns.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class DevicePresetProcessTest : public ::testing::Test {
 protected:
  DevicePresetProcessTest() {
    // The fakes answer only the contracts whose generated code is in this program.
    (void)protofiles::Notification::descriptor();
    (void)btwarden::AdapterStatus::descriptor();
    (void)labelsmithproto::Label::descriptor();
    (void)netkeeper::TechnologyName::descriptor();
    // The process id and the test name keep test programs that run at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              ("serpiogate_device_preset." + std::to_string(::getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder of an aborted earlier run could still lie here.
    fs::remove_all(folder_);
    Put(folder_ / "conf" / "device-presets.json", "{}");
    Put(folder_ / "conf" / "dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
    Put(folder_ / "conf" / "amplifier.json", R"({"serial": "SN123"})");
    Put(folder_ / "conf" / "groups.json", "[]");
    Put(folder_ / "conf" / "output-configuration.json", R"({"CHL001": {"preset": "NONE"}})");
    Put(folder_ / "conf" / "wifi.json", R"({"ap-name": "Amp", "ap-pwd": "secret-pass"})");
    Put(folder_ / "conf" / "ethernet.json", R"({"method": "dhcp"})");
    Put(folder_ / "conf" / "bluetooth.json", R"({"alias": "Amp"})");
    auto hal = simhal::SimHal::Start();
    EXPECT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
  }
  ~DevicePresetProcessTest() override { fs::remove_all(folder_); }

  // Starts the preset service on a free port and waits until it answers; its address.
  std::string Start() {
    const int port = progtest::FreePort();
    // The -conf argument names device-presets.json alone; the other configuration files lie beside
    // it. The peers are passed as environment variables, so they must already be listening, which
    // the fixture's members are.
    process_ = std::make_unique<PresetServiceProcess>(
        std::vector<std::string>{"-http", std::to_string(port), "-conf", (folder_ / "conf" / "device-presets.json").string(),
                                 "-presets", (folder_ / "presets").string(), "-backup", (folder_ / "backup").string()},
        std::map<std::string, std::string>{{"DSP_GRPC_SERVER_URL", hal_->Address()},
                                           {"NETKEEPER_GRPC_SERVER_URL", network_.Address()},
                                           {"BLUETOOTH_GRPC_SERVER_URL", bluetooth_.Address()},
                                           {"TUNEPLAY_GRPC_SERVER_URL", player_.Address()},
                                           {"LABELSMITH_GRPC_SERVER_URL", labels_.Address()},
                                           {"NOTIFICATION_GRPC_SERVER_URL", hub_.Address()}},
        folder_ / "presetvault.err");
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    // Returns as soon as the connection stands and gives up after 20 s. EXPECT is used because
    // ASSERT cannot return from a function with a result.
    EXPECT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s)) << process_->Err();
    return address;
  }

  fs::path folder_;
  std::unique_ptr<simhal::SimHal> hal_;
  fakegrpc::FakeServer network_;
  fakegrpc::FakeServer bluetooth_;
  standins::Tuneplay player_;
  fakegrpc::FakeServer labels_;
  fakegrpc::FakeServer hub_;
  // Declared last and so destroyed first: the service is stopped while the peers it was given
  // still exist.
  std::unique_ptr<PresetServiceProcess> process_;
};

TEST_F(DevicePresetProcessTest, StoresListsRenamesSnapshotsAndDeletes) {
  AreaFixture<DevicePresetController> area("device-preset", "DEVICEPRESET", Start());
  const auto serve = [&](std::string method, std::string target, std::string body = {}) {
    auto answer = area.Serve(std::move(method), std::move(target), std::move(body));
    return std::make_pair(answer.status, answer.body);
  };
  using Answer = std::pair<int, std::string>;

  EXPECT_EQ(serve("GET", "/v2/device-preset"), Answer(200, R"({"Headers":[]})"));
  EXPECT_EQ(serve("GET", "/device-preset/headers"), Answer(200, R"({"Headers":[]})"));
  EXPECT_EQ(serve("GET", "/device-preset/free-guid"), Answer(200, R"({"Content":0})"));

  // The preset travels as text inside the JSON body, so its quotes are escaped by dump() and it
  // has to be parsed a second time wherever it comes back.
  nlohmann::json save = {{"Json", PresetText("Show")}};
  EXPECT_EQ(serve("PUT", "/v2/device-preset/save/3", save.dump()), Answer(200, "")) << process_->Err();
  EXPECT_TRUE(fs::exists(folder_ / "presets" / "3.json"));
  EXPECT_EQ(serve("GET", "/v2/device-preset"),
            Answer(200, R"({"Headers":[{"GUID":3,"Data":{"Name":"Show","Version":2,"Model":1,"Scheme":"SIMAMP-4",)"
                        R"("BlockDataSize":0,"Creator":"SERPIO","Type":""}}]})"));
  const auto legacy = nlohmann::json::parse(serve("GET", "/device-preset/headers").second);
  ASSERT_EQ(legacy["Headers"].size(), 1u);
  EXPECT_EQ(legacy["Headers"][0]["GUID"], 3);
  EXPECT_EQ(nlohmann::json::parse(legacy["Headers"][0]["HeaderData"]["Content"].get<std::string>())["Name"], "Show");
  // Still 0 with GUID 3 taken: the free number is not one past the highest in use.
  EXPECT_EQ(serve("GET", "/device-preset/free-guid"), Answer(200, R"({"Content":0})"));

  EXPECT_EQ(serve("PUT", "/device-preset/preset/rename/3", R"({"Content":"Hall"})"), Answer(200, R"({"Content":true})"));
  const auto preset = serve("GET", "/v2/device-preset/preset?guid=3");
  ASSERT_EQ(preset.first, 200) << preset.second;
  const auto record = nlohmann::json::parse(preset.second);
  EXPECT_EQ(nlohmann::json::parse(record["Json"].get<std::string>())["Header"]["Name"], "Hall");
  EXPECT_EQ(record["AudioSections"], nlohmann::json::array({"INPUT"}));

  // A snapshot of the device, returned and not stored.
  const auto current = serve("GET", "/v2/device-preset/current?name=Now&guid=5&type=device");
  ASSERT_EQ(current.first, 200) << current.second << process_->Err();
  const auto snapshot = nlohmann::json::parse(nlohmann::json::parse(current.second)["Value"].get<std::string>());
  EXPECT_EQ(snapshot["Header"]["Name"], "Now");
  EXPECT_EQ(snapshot["Header"]["Type"], "device");
  EXPECT_FALSE(fs::exists(folder_ / "presets" / "5.json"));

  EXPECT_EQ(serve("DELETE", "/v2/device-preset/preset?guid=3"), Answer(200, ""));
  // The service reports an unknown GUID with status Unknown, and the area answers that with 500,
  // not 404.
  EXPECT_EQ(serve("GET", "/device-preset/preset/3"),
            Answer(500, R"({"status":500,"msg":"rpc error: code = Unknown desc = GUID 3 is not valid or does not exist"})"));
  EXPECT_EQ(serve("GET", "/v2/device-preset"), Answer(200, R"({"Headers":[]})"));
}

// 200,000 arrays in AudioSettings (433 KB) once ended the preset service; 38 KB of them stored a
// 36 MB file. Too deep is a bad document, in the gateway's own body and in the preset service.
TEST_F(DevicePresetProcessTest, ADocumentNestedTooDeepIsRefusedAndBothKeepServing) {
  AreaFixture<DevicePresetController> area("device-preset", "DEVICEPRESET", Start());
  const auto serve = [&](std::string method, std::string target, std::string body = {}) {
    auto answer = area.Serve(std::move(method), std::move(target), std::move(body));
    return std::make_pair(answer.status, answer.body);
  };
  using Answer = std::pair<int, std::string>;
  const std::string deep = "json: document nested deeper than 128 levels";
  const std::string arrays = std::string(200000, '[') + std::string(200000, ']');

  std::string preset = PresetText("Deep");
  const std::string audio = R"("AudioSettings":)";
  // Replaces just the value between "AudioSettings": and ,"Groups", so the rest of the document
  // stays valid and depth is its one defect.
  const std::size_t at = preset.find(audio) + audio.size();
  preset.replace(at, preset.find(R"(,"Groups")") - at, arrays);
  const std::string save = nlohmann::json{{"Json", preset}}.dump();
  EXPECT_GT(save.size(), 400'000u);
  // Here the arrays sit inside a string, so the gateway's body is one level deep and passes. The
  // preset service parses the string and refuses it, hence the 500 with the rpc text.
  EXPECT_EQ(serve("PUT", "/v2/device-preset/save/4", save),
            Answer(500, R"({"status":500,"msg":"rpc error: code = Unknown desc = )" + deep + R"("})"));
  // Now the arrays are part of the body itself, so the gateway refuses with a plain 400.
  EXPECT_EQ(serve("PUT", "/v2/device-preset/save/4", R"({"Json":)" + arrays + "}"),
            Answer(400, R"({"status":400,"msg":")" + deep + R"("})"));
  EXPECT_FALSE(fs::exists(folder_ / "presets" / "4.json"));

  // The same GUID is stored normally afterwards, which shows that both processes survived and that
  // the refused saves left nothing behind.
  EXPECT_EQ(serve("PUT", "/v2/device-preset/save/4", nlohmann::json{{"Json", PresetText("Flat")}}.dump()),
            Answer(200, "")) << process_->Err();
  EXPECT_EQ(serve("GET", "/v2/device-preset"),
            Answer(200, R"({"Headers":[{"GUID":4,"Data":{"Name":"Flat","Version":2,"Model":1,"Scheme":"SIMAMP-4",)"
                        R"("BlockDataSize":0,"Creator":"SERPIO","Type":""}}]})"));
}

}  // namespace
}  // namespace serpiogate
