// The built program on a free port against stand-ins of its six peers (simhal for the hardware
// daemon, scripted fakes for the others), driven by a generated client as the gateway would; and
// the program killed with SIGKILL while it saves presets.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "confsections/section_file.h"
#include "device-preset-service.grpc.pb.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.pb.h"
#include "presetdoc/defaults.h"
#include "presetdoc/reading.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "support.h"
#include "technology.pb.h"

namespace presetvault {
namespace {

namespace pb = ::devicepresetserviceproto;
using namespace std::chrono_literals;
using testing::CapturingLog;
using testing::PresetText;
using testing::Process;
using testing::TempFolder;

// Runs the real program as a child process and judges it by its replies, the files it leaves and
// its error output. The fixture writes the settings and section files and starts the peers;
// Start() then launches the program, points stub_ at it and returns the process, so stub() is
// usable after Start() and not before. Starting twice on the same folder_ is how the tests check
// what survives a restart. Runs expected to end by themselves, or needing other peer addresses,
// construct Process directly. The constant is the gRPC path under which the hub fake records
// broadcasts.
constexpr const char* kBroadcast = "/protofiles.NotificationService/BroadcastNotification";

// GoogleTest builds a new fixture object for every test, so the folder, the peers and the run
// counter start fresh. A Process held in a test body is destroyed before these members, so the
// peers outlive the program that calls them.
class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    auto hal = simhal::SimHal::Start({});
    EXPECT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    folder_.Put("conf/device-presets.json", "{}");
    // A new preset takes its scheme from onboard-file-name, so creating one fails without this
    // file.
    folder_.Put("conf/dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
    folder_.Put("conf/amplifier.json", R"({"serial": "SN123"})");
    // The section files a snapshot reads.
    folder_.Put("conf/groups.json", "[]");
    folder_.Put("conf/output-configuration.json", R"({"CHL001": {"preset": "NONE"}})");
    folder_.Put("conf/wifi.json", R"({"ap-name": "Amp", "ap-pwd": "secret-pass"})");
    folder_.Put("conf/ethernet.json", R"({"method": "dhcp"})");
    folder_.Put("conf/bluetooth.json", R"({"alias": "Amp"})");
  }

  // The keys are the variable names the program looks up. The addresses exist once the constructor
  // has run, and ServesWithItsPeersDown reuses the keys with other values.
  std::map<std::string, std::string> Environment() const {
    return {
        {"DSP_GRPC_SERVER_URL", hal_->Address()},
        {"NETKEEPER_GRPC_SERVER_URL", network_.Address()},
        {"BLUETOOTH_GRPC_SERVER_URL", bluetooth_.Address()},
        {"TUNEPLAY_GRPC_SERVER_URL", player_.Address()},
        {"LABELSMITH_GRPC_SERVER_URL", labels_.Address()},
        {"NOTIFICATION_GRPC_SERVER_URL", hub_.Address()},
    };
  }

  // Starts the program on a free port with the test's folders and waits until it answers.
  std::unique_ptr<Process> Start(std::vector<std::string> extra = {}) {
    // A new port for each start, so a restart does not depend on the previous run's port being
    // released.
    port_ = testing::FreePort();
    std::vector<std::string> args = {"-http", std::to_string(port_), "-conf", folder_.PathOf("conf/device-presets.json"),
                                     "-presets", folder_.PathOf("presets"), "-backup", folder_.PathOf("backup"),
                                     "-verbose"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The counter gives each run its own output files (run0, run1, ...), so a log line awaited
    // after a restart cannot be one left by the run before.
    auto process = std::make_unique<Process>(PRESETVAULT_BINARY, args, folder_.PathOf("run" + std::to_string(runs_++)),
                                             Environment());
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. On a timeout the program's error output becomes the failure
    // message.
    EXPECT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s)) << process->Err();
    // Replaces the stub of an earlier start. A reference taken from stub() before a restart
    // dangles, so call stub() again after each Start().
    stub_ = pb::DevicePresetService::NewStub(channel);
    return process;
  }

  pb::DevicePresetService::Stub& stub() { return *stub_; }

  TempFolder folder_;
  std::unique_ptr<simhal::SimHal> hal_;
  fakegrpc::FakeServer network_;
  fakegrpc::FakeServer bluetooth_;
  standins::Tuneplay player_;
  fakegrpc::FakeServer labels_;
  fakegrpc::FakeServer hub_;
  int port_ = 0;
  int runs_ = 0;
  std::unique_ptr<pb::DevicePresetService::Stub> stub_;
};

TEST_F(ProcessTest, VersionWithoutReadingTheSettings) {
  // The settings path names a file that does not exist: were it read, the run would end with 1 as
  // in the next test, not with 0.
  Process process(PRESETVAULT_BINARY, {"-v", "-conf", folder_.PathOf("missing.json")}, folder_.PathOf("version"));
  EXPECT_EQ(process.Wait(20s), 0);
  EXPECT_EQ(process.Out(), "1.3.0\n");
}

// A missing file is fatal, while a broken one is set aside and replaced, as the next test shows.
// The message must name the path twice, once from the program and once from the failed open.
TEST_F(ProcessTest, AMissingSettingsFileEndsTheStart) {
  const std::string missing = folder_.PathOf("conf/none.json");
  Process process(PRESETVAULT_BINARY, {"-http", "0", "-conf", missing}, folder_.PathOf("missing"), Environment());
  EXPECT_EQ(process.Wait(20s), 1);
  EXPECT_NE(process.Err().find("[FATAL] Cannot load configuration file from " + missing + " : open " + missing +
                               ": no such file or directory"),
            std::string::npos)
      << process.Err();
}

TEST_F(ProcessTest, ABrokenSettingsFileIsKeptAsideAndTheServiceStarts) {
  // The text stops where the value should begin, so it cannot be parsed as JSON.
  folder_.Put("conf/device-presets.json", R"({"MaxPresets": )");
  auto process = Start();
  grpc::ClientContext context;
  pb::Integer guid;
  ASSERT_TRUE(stub().GetEmptyGUID(&context, pb::EmptyMessage(), &guid).ok());
  // With no presets stored, the lowest free GUID is 0.
  EXPECT_EQ(guid.content(), 0);
  EXPECT_EQ(folder_.Read("conf/device-presets.json.corrupt"), R"({"MaxPresets": )");
  // Loading from the original path shows that a readable file now stands where the broken one was.
  EXPECT_TRUE(confsections::DevicePresetSettings::Load(folder_.PathOf("conf/device-presets.json")));
}

// What a kill left of the service's writes is gone after a start; files of similar names stay, and so
// do other programs' temporaries in the configuration folder.
TEST_F(ProcessTest, TheLeftoversOfItsWritesAreRemovedAtStart) {
  // The names removed are a dot, a file the service writes, a dot, six letters or digits and .tmp.
  // For a preset the file is <number>.json, with or without .corrupt.
  const std::vector<std::string> leftovers = {"presets/.3.json.Ab12Cd.tmp", "presets/.12.json.corrupt.x9Y8z7.tmp",
                                              "conf/.device-presets.json.000000.tmp",
                                              "backup/.backup-preset.json.Ab12Cd.tmp"};
  // Each name misses the pattern by one detail: no random part, five characters instead of six, no
  // leading dot, and, for the last two, a target file that is not the service's own.
  const std::vector<std::string> kept = {"presets/.3.json.tmp", "presets/.3.json.Ab12C.tmp", "presets/3.json.Ab12Cd.tmp",
                                         "conf/.wifi.json.Ab12Cd.tmp", "backup/.other.json.Ab12Cd.tmp"};
  for (const auto& name : leftovers) folder_.Put(name, "x");
  for (const auto& name : kept) folder_.Put(name, "x");
  auto process = Start();
  // Checked as soon as the program answers, so the removal has to be finished before it starts
  // serving.
  for (const auto& name : leftovers) EXPECT_FALSE(basekit::Exists(folder_.PathOf(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(basekit::Exists(folder_.PathOf(name))) << name;
}

TEST_F(ProcessTest, CreatesListsAndReloadsPresets) {
  auto process = Start();
  {
    // A grpc::ClientContext serves one call only, which is why each call here has its own.
    grpc::ClientContext context;
    pb::DevicePresetHeaderList headers;
    ASSERT_TRUE(stub().GetDevicePresetHeaderList(&context, pb::EmptyMessage(), &headers).ok());
    EXPECT_EQ(headers.headers_size(), 0) << "no presets is an empty list, not an error";
  }
  {
    grpc::ClientContext context;
    pb::PresetCreationParameters create;
    create.set_name("Show");
    create.set_guid(3);
    create.set_type("device");
    pb::JSON created;
    auto status = stub().CreateDevicePresetAndSave(&context, create, &created);
    ASSERT_TRUE(status.ok()) << status.error_message() << process->Err();
    EXPECT_NE(created.content().find("\"Name\": \"Show\""), std::string::npos) << created.content();
    // The reply and the file must match byte for byte: the client receives exactly what was
    // stored.
    EXPECT_EQ(folder_.Read("presets/3.json"), created.content());
  }
  // The broadcast may reach the hub after the create call has returned, so wait for it before
  // reading the recorded requests.
  ASSERT_TRUE(hub_.WaitForCalls(kBroadcast, 1));
  // Looks for one matching notification among all that arrived, so further broadcasts do not break
  // the test.
  bool create_event = false;
  for (const auto& sent : hub_.Requests<protofiles::Notification>(kBroadcast)) {
    create_event = create_event || (sent.messagetype() == "DevicePreset" && sent.path() == "Create" &&
                                    sent.value() == "3" && sent.subsystem() == "PRESETVAULT");
  }
  EXPECT_TRUE(create_event);
  {
    grpc::ClientContext context;
    pb::Integer guid;
    guid.set_content(3);
    pb::JSON stored;
    ASSERT_TRUE(stub().GetDevicePreset(&context, guid, &stored).ok());
    guid.set_content(4);
    grpc::ClientContext missing_context;
    auto missing = stub().GetDevicePreset(&missing_context, guid, &stored);
    EXPECT_EQ(missing.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_EQ(missing.error_message(), "GUID 4 is not valid or does not exist");
  }

  process->Signal(SIGTERM);
  // An orderly stop exits with 0. Waiting for it keeps two runs from working on the same folder at
  // once.
  EXPECT_EQ(process->Wait(20s), 0);
  auto again = Start();
  EXPECT_TRUE(again->WaitForErr("[INFO] Loaded 1 presets from " + folder_.PathOf("presets")));
  grpc::ClientContext context;
  pb::DevicePresetHeaderList headers;
  ASSERT_TRUE(stub().GetDevicePresetHeaderList(&context, pb::EmptyMessage(), &headers).ok());
  ASSERT_EQ(headers.headers_size(), 1);
  EXPECT_EQ(headers.headers(0).guid(), 3);
}

TEST_F(ProcessTest, ABusyPortEndsTheStart) {
  // The fake server listens on its port for the whole test, so the program cannot bind the same
  // one.
  fakegrpc::FakeServer holder;
  Process process(PRESETVAULT_BINARY,
                  {"-http", std::to_string(holder.Port()), "-conf", folder_.PathOf("conf/device-presets.json"),
                   "-presets", folder_.PathOf("presets")},
                  folder_.PathOf("busy"), Environment());
  EXPECT_EQ(process.Wait(20s), 1);
  EXPECT_NE(process.Err().find("[FATAL] Cannot create gRPC server : "), std::string::npos) << process.Err();
}

// With every peer down the program still starts and serves what needs no peer; a call that needs
// the hardware daemon fails with its error as status UNKNOWN.
TEST_F(ProcessTest, ServesWithItsPeersDown) {
  // A port just found free has no listener, so connections to it fail.
  auto down = "127.0.0.1:" + std::to_string(testing::FreePort());
  port_ = testing::FreePort();
  std::map<std::string, std::string> env;
  // Keeps the names from Environment() and points them all at the dead address. Start() would pass
  // the real addresses, so this test launches the program itself.
  for (const auto& [key, address] : Environment()) env[key] = down;
  Process process(PRESETVAULT_BINARY,
                  {"-http", std::to_string(port_), "-conf", folder_.PathOf("conf/device-presets.json"), "-presets",
                   folder_.PathOf("presets")},
                  folder_.PathOf("down"), env);
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s)) << process.Err();
  auto client = pb::DevicePresetService::NewStub(channel);
  {
    grpc::ClientContext context;
    pb::Integer guid;
    EXPECT_TRUE(client->GetEmptyGUID(&context, pb::EmptyMessage(), &guid).ok());
  }
  grpc::ClientContext context;
  pb::PresetCreationParameters create;
  create.set_name("Offline");
  pb::JSON created;
  auto status = client->CreateDevicePreset(&context, create, &created);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
  // The peer's code travels inside the message text, while the status code the client sees stays
  // UNKNOWN.
  EXPECT_NE(status.error_message().find("rpc error: code = Unavailable"), std::string::npos) << status.error_message();
  EXPECT_NE(process.Err().find("[ERROR] Cannot obtain model ID : rpc error: code = Unavailable"), std::string::npos)
      << process.Err();
}

// SIGKILL at random moments while presets are saved one after another: after every restart each
// preset whose save was acknowledged is there and reads.
TEST_F(ProcessTest, AcknowledgedPresetsSurviveSigkill) {
  // Seeded differently on each run, so repeated runs try different kill moments.
  std::mt19937 random(std::random_device{}());
  std::map<int, int> acknowledged;  // GUID -> the attempt whose save was acknowledged
  int next = 0;
  int saved = 0;
  std::string last_error;
  for (int round = 0; round < 5; ++round) {
    auto process = Start();
    std::atomic<bool> stop{false};
    // The delay is drawn in the capture, on the main thread, so the generator is not shared
    // between threads. The thread is declared after process and stop, which it uses by reference,
    // so it is joined before they are destroyed.
    std::jthread killer([&, wait = std::uniform_int_distribution<int>(20, 200)(random)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      process->Signal(SIGKILL);
      stop = true;
    });
    while (!stop) {
      // Forty slots in rotation, with next running on across rounds: attempt 43 writes slot 3
      // again, so overwriting a stored preset is interrupted too, not just creating one.
      const int guid = next % 40;
      // The store refuses a name already in use, even by the slot being written, so the attempt
      // number goes into the name. It also shows later which save landed.
      const std::string name = "crash-" + std::to_string(next);
      pb::DevicePreset save;
      save.set_guid(guid);
      save.mutable_presetdata()->set_content(PresetText(name, 12));
      grpc::ClientContext context;
      // Keeps a call to the killed program from hanging the loop.
      context.set_deadline(std::chrono::system_clock::now() + 5s);
      pb::Boolean done;
      const grpc::Status status = stub().SaveDevicePreset(&context, save, &done);
      // A save cut short by the kill may or may not have landed: each attempt takes a new name.
      ++next;
      if (status.ok()) {
        // next has already moved on, hence the minus one. A later acknowledged save to the same
        // slot replaces the entry.
        acknowledged[guid] = next - 1;
        ++saved;
      } else {
        last_error = status.error_message();
      }
    }
    killer.join();
    // The run was ended by a signal and has no exit code of its own; Wait reports that as -1.
    EXPECT_EQ(process->Wait(20s), -1);
  }
  // Without one acknowledged save the checks below would pass with nothing tested.
  ASSERT_GT(saved, 0) << "no save was acknowledged: " << last_error;

  auto process = Start();
  CapturingLog capture;
  confsections::SectionFolder sections(folder_.PathOf("conf"));
  presetdoc::PresetDefaults defaults(sections, "x", capture.log());
  for (const auto& [guid, attempt] : acknowledged) {
    grpc::ClientContext context;
    pb::Integer request;
    request.set_content(guid);
    pb::JSON stored;
    ASSERT_TRUE(stub().GetDevicePreset(&context, request, &stored).ok()) << guid;
    auto preset = presetdoc::ReadPresetFromJSON(stored.content(), defaults, capture.log());
    ASSERT_TRUE(preset) << guid;
    // The acknowledged save, or a later one to the same slot that the kill cut short after it landed.
    ASSERT_TRUE(preset->Header.Name.starts_with("crash-")) << preset->Header.Name;
    // Skips the six characters of "crash-" to get the attempt number.
    const int landed = std::stoi(preset->Header.Name.substr(6));
    // If attempt 43 was acknowledged and attempt 83 landed without an answer, slot 3 holds
    // crash-83: 83 is not below 43, and 83 % 40 is 3. An older name would mean an acknowledged
    // save was lost.
    EXPECT_GE(landed, attempt) << guid;
    EXPECT_EQ(landed % 40, guid);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder_.PathOf("presets"))) {
    const std::string file = entry.path().filename().string();
    // Covers unacknowledged saves as well: whatever bears the final name must be a whole document.
    // Temporaries end in .tmp and are passed over.
    if (file.ends_with(".json")) {
      EXPECT_TRUE(presetdoc::ReadPresetFromFile(entry.path().string(), defaults, capture.log())) << file;
    }
  }
}

}  // namespace
}  // namespace presetvault
