// The built presetvault against simhal, the player's stand-in and a scripted fake of netkeeper,
// btwarden, labelsmith and the notification service (a real confhub where the notifications are
// the point), driven over its contract as the gateway drives it. Each mended fault has a case here
// that the unmended behaviour fails.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "basekit/format.h"
#include "device-preset-service.grpc.pb.h"
#include "fakegrpc/fake_server.h"
#include "handler.grpc.pb.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "support.h"

namespace presetvault::testing {
namespace {

namespace fs = std::filesystem;
namespace dp = devicepresetserviceproto;
using namespace std::chrono_literals;

// Each test seeds a temporary folder with configuration and presets, starts the vault binary on a
// free port and calls it through a gRPC stub. It then checks the replies, the files on disk and
// the calls the peers recorded. The fixture owns the folder and the peers, so both outlive a stop
// and start of the vault, and a restart on the same folder separates what was stored from what was
// merely held in memory. Preset files go into the folder before StartVault. Subscription collects
// notifications on its own thread for the test that checks their order.
constexpr std::string_view kBroadcast = "/protofiles.NotificationService/BroadcastNotification";

// A stored preset document: the header, one DSP section and the defaults for the rest.
std::string Document(const std::string& name) {
  // The name is spliced into the JSON text without escaping, so it must hold no quote or
  // backslash. The text has no space after its colons, which matters to NameAt, since that looks
  // for a spaced form in the reply.
  return R"({"Header":{"Version":2,"Name":")" + name +
         R"(","Model":12,"Scheme":"sim.dsp","BlockDataSize":0,"Creator":"SERPIO"},)"
         R"("AudioSettings":{"OUTPUT":{"CHL001":{"VOLUME01":{"GAIN":-7}}}},"Groups":null,)"
         R"("OutputConfiguration":null,"Wifi":{},"Ethernet":{"method":"dhcp"},"Bluetooth":{}})";
}

// One subscription to the notification service, read on a task of its own.
class Subscription {
 public:
  // The thread starts last because its loop uses reader_ at once. Waiting for the initial metadata
  // first means that a call made after the constructor returns cannot get ahead of the
  // subscription.
  explicit Subscription(protofiles::NotificationService::Stub& stub) {
    reader_ = stub.OpenNotificationStream(&context_, protofiles::EmptyMessage());
    reader_->WaitForInitialMetadata();  // registered: nothing sent from now on is missed
    thread_ = std::thread([this] {
      protofiles::Notification n;
      while (reader_->Read(&n)) {
        // Other message types are dropped here so that UntilEvent sees just progress steps and
        // preset events, and a test can compare the count exactly.
        if (n.messagetype() != "TaskProgress" && n.messagetype() != "DevicePreset") continue;
        // The hub may still be fanning out the event of a call made before the subscription.
        if (n.messagetype() == "DevicePreset" && n.path().ends_with("Create")) continue;
        std::lock_guard lock(mutex_);
        received_.push_back(n);
        changed_.notify_all();
      }
    });
  }
  // The cancel must come before the join: it makes the blocked Read return false, which ends the
  // loop. Without it the join would wait for as long as the hub keeps the stream open. The join in
  // turn keeps the thread from touching the mutex and queue after they are destroyed.
  ~Subscription() {
    context_.TryCancel();
    thread_.join();
  }
  // The first notifications up to and including the first preset event, waiting up to 10 s.
  std::vector<protofiles::Notification> UntilEvent() {
    std::unique_lock lock(mutex_);
    // The predicate runs with the lock held, both before the first wait and after each wake-up, so
    // an event that arrived before the call is found without waiting.
    auto has_event = [&] {
      for (const auto& n : received_)
        if (n.messagetype() == "DevicePreset") return true;
      return false;
    };
    // The result of the wait is ignored on purpose: after 10 s without an event the notifications
    // gathered so far are returned, possibly none, and the caller's check of the size reports the
    // shortfall together with the hub's output.
    changed_.wait_for(lock, 10s, has_event);
    std::vector<protofiles::Notification> taken;
    // Whatever follows the first preset event stays queued for a later call. With two steps, an
    // event and another step waiting, three are returned and one remains.
    while (!received_.empty()) {
      taken.push_back(received_.front());
      received_.pop_front();
      if (taken.back().messagetype() == "DevicePreset") break;
    }
    return taken;
  }

 private:
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReader<protofiles::Notification>> reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<protofiles::Notification> received_;
  std::thread thread_;
};

class VaultProcess : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is why
  // StopVault has to cope with a vault that was not started.
  void SetUp() override {
    auto hal = simhal::SimHal::Start();
    ASSERT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    fs::create_directories(folder_.PathOf("presets"));
    fs::create_directories(folder_.PathOf("data"));
    folder_.Put("conf/device-presets.json", "{}");
    folder_.Put("conf/amplifier.json", R"({"has-aes":true,"has-fir":false,"module1":"AMP","serial":"S1"})");
    folder_.Put("conf/dsp.json", R"({"onboard-file-name":"sim.dsp"})");
    folder_.Put("conf/groups.json", "[]");
    // CHL002 is disabled and CHL001 is not, so a test can tell whether applying a preset passes
    // over disabled channels.
    folder_.Put("conf/output-configuration.json",
                R"({"CHL001":{"preset":"NONE","guid":"0","speaker-impedance":"8"},)"
                R"("CHL002":{"preset":"NONE","guid":"0","speaker-impedance":"8","disabled":true}})");
    folder_.Put("conf/wifi.json", R"({"ap-name":"AP","power":true})");
    folder_.Put("conf/ethernet.json", R"({"method":"dhcp"})");
    folder_.Put("conf/bluetooth.json", R"({"alias":"amp"})");
    folder_.Put("conf/player.json", R"({"mode":"USB","volume":40,"auto-start-on-boot":true})");
    folder_.Put("conf/labels.json",
                R"({"main":{"in":[{"writable":true,"labels":["Mic"],"linked":[]}],"out":[]}})");
  }
  void TearDown() override { StopVault(); }

  // An empty address selects the fixture's own peer: simhal for the DSP, the shared fake for
  // notifications. Each start takes a new port and a new run path (vault1, then vault2) but the
  // same configuration, preset and backup folders, so a second start sees what the first one left.
  // The stub is replaced too, as the old one points at the old port.
  void StartVault(const std::string& hal_address = "", const std::string& notification_address = "") {
    port_ = FreePort();
    vault_ = std::make_unique<Process>(
        PRESETVAULT_BINARY,
        std::vector<std::string>{"-http", std::to_string(port_), "-conf", folder_.PathOf("conf/device-presets.json"),
                                 "-presets", folder_.PathOf("presets"), "-backup", folder_.PathOf("data"), "-verbose"},
        folder_.PathOf("vault" + std::to_string(++runs_)),
        std::map<std::string, std::string>{
            {"DSP_GRPC_SERVER_URL", hal_address.empty() ? hal_->Address() : hal_address},
            {"NETKEEPER_GRPC_SERVER_URL", others_.Address()},
            {"BLUETOOTH_GRPC_SERVER_URL", others_.Address()},
            {"LABELSMITH_GRPC_SERVER_URL", others_.Address()},
            {"TUNEPLAY_GRPC_SERVER_URL", player_.Address()},
            {"NOTIFICATION_GRPC_SERVER_URL", notification_address.empty() ? others_.Address() : notification_address},
        });
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
    // The connection is awaited so that the first call of a test does not race the start of the
    // process. On failure the vault's error output goes into the message.
    ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 10s)) << vault_->Err();
    stub_ = dp::DevicePresetService::NewStub(channel);
  }
  // Does nothing when no vault runs, so a test may stop it itself and TearDown may call this
  // again. The process has to end within 10 s of SIGTERM, otherwise the test fails.
  void StopVault() {
    if (!vault_) return;
    vault_->Signal(SIGTERM);
    EXPECT_TRUE(vault_->Wait(10s).has_value());
    vault_.reset();
  }

  // The request and reply types are deduced from the stub method, so a caller who does not need
  // the reply can leave it out and a local one takes its place. Each call gets a new ClientContext
  // because gRPC does not allow one to be used for a second call.
  template <class Req, class Rep>
  grpc::Status Call(grpc::Status (dp::DevicePresetService::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
                    const Req& request, Rep* reply = nullptr) {
    grpc::ClientContext context;
    Rep ignored;
    return (stub_.get()->*method)(&context, request, reply != nullptr ? reply : &ignored);
  }
  static dp::Integer Guid(int guid) {
    dp::Integer integer;
    integer.set_content(guid);
    return integer;
  }
  // The guids keep the order of the reply, and the tests compare them as a vector, so they check
  // the order of the list as well. A failed call marks the test as failed here instead of passing
  // for an empty list.
  std::vector<int> ListedGuids() {
    dp::DevicePresetHeaderList list;
    EXPECT_TRUE(Call(&dp::DevicePresetService::Stub::GetDevicePresetHeaderList, dp::EmptyMessage(), &list).ok());
    std::vector<int> guids;
    for (const auto& header : list.headers()) guids.push_back(header.guid());
    return guids;
  }
  // Gives the name as the running vault reports it, or a marker word: "missing" when the call
  // fails, "unnamed" when the reply has no name in the expected form. The first match counts, so
  // the header has to come before other objects that have a name.
  std::string NameAt(int guid) {
    dp::JSON json;
    if (!Call(&dp::DevicePresetService::Stub::GetDevicePreset, Guid(guid), &json).ok()) return "missing";
    const auto at = json.content().find("\"Name\": \"");
    if (at == std::string::npos) return "unnamed";
    // The searched text, with its quotes, colon and space, is 9 characters long. For a name of
    // "one" found at position 20, start is 29, the closing quote is at 32 and 3 characters are
    // taken.
    const auto start = at + 9;
    return json.content().substr(start, json.content().find('"', start) - start);
  }
  // Writes straight to simhal, past the vault, so a test can change the DSP's state behind the
  // vault's back. The parameter is GAIN whatever the block.
  void SetDsp(const std::string& section, const std::string& channel, const std::string& block, float value) {
    auto dsp = serverProtoFiles::DspFunctions::NewStub(
        grpc::CreateChannel(hal_->Address(), grpc::InsecureChannelCredentials()));
    serverProtoFiles::DSPSetRequest request;
    request.set_section(section);
    request.set_channel(channel);
    request.set_block(block);
    request.set_parameter("GAIN");
    request.set_value(basekit::Format("%f", value));
    grpc::ClientContext context;
    serverProtoFiles::GenericResponse reply;
    ASSERT_TRUE(dsp->SetValue(&context, request, &reply).ok());
  }
  // A value that simhal does not hold comes back as -999, which no test here sets, so a missing
  // parameter fails the comparison instead of looking like a real gain.
  float Gain(const std::string& section, const std::string& channel) {
    auto value = hal_->Value(section, channel, "VOLUME01", "GAIN");
    return value ? *value : -999;
  }

  // Members are destroyed in reverse order, so the stub and the process go before the peers they
  // talk to and the folder goes last. Keep the folder first when adding members.
  TempFolder folder_;
  std::unique_ptr<simhal::SimHal> hal_;
  standins::Tuneplay player_;
  fakegrpc::FakeServer others_;  // netkeeper, btwarden, labelsmith and notifications
  int port_ = 0;
  int runs_ = 0;
  std::unique_ptr<Process> vault_;
  std::unique_ptr<dp::DevicePresetService::Stub> stub_;
};

// Gains of -12 and -4 are captured in preset 1, overwritten with -30 and 0, and must return once
// the preset is applied. Using one input and one output channel shows that more than one section
// is restored.
TEST_F(VaultProcess, SnapshotThenApplyRestoresWhatSimhalHeld) {
  SetDsp("OUTPUT", "CHL001", "VOLUME01", -12);
  SetDsp("INPUT", "CHL002", "VOLUME01", -4);
  StartVault();
  dp::PresetCreationParameters create;
  create.set_name("full");
  create.set_guid(1);
  dp::JSON created;
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::CreateDevicePresetAndSave, create, &created).ok()) << vault_->Err();
  EXPECT_TRUE(folder_.Has("presets/1.json"));

  SetDsp("OUTPUT", "CHL001", "VOLUME01", -30);
  SetDsp("INPUT", "CHL002", "VOLUME01", 0);
  // Proves that the overwrite took effect. Without it the checks after the apply would also pass
  // if applying did nothing.
  ASSERT_NE(Gain("OUTPUT", "CHL001"), -12);
  dp::Boolean applied;
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::ApplyAllDevicePreset, Guid(1), &applied).ok()) << vault_->Err();
  EXPECT_TRUE(applied.content());
  EXPECT_EQ(Gain("OUTPUT", "CHL001"), -12);
  EXPECT_EQ(Gain("INPUT", "CHL002"), -4);
  // The output configuration of the enabled channel only, then applied.
  ASSERT_EQ(hal_->CallCount("SetOutConfOnChannel"), 1);
  EXPECT_NE(hal_->Calls("SetOutConfOnChannel")[0].request.find("CHL001"), std::string::npos);
  EXPECT_EQ(hal_->CallCount("ApplyOutputConfiguration"), 1);
  // The volume of 40 comes from the player.json written in SetUp: it travels through the snapshot
  // into the preset and from there to the player.
  EXPECT_EQ(player_.Snapshot().volume, 40);

  dp::StringResponse last;
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::GetLastAppliedPresetName, dp::EmptyMessage(), &last).ok());
  EXPECT_EQ(last.content(), "full");
  // The name must also be in the configuration file, not just in the reply, since the reply alone
  // could come from memory.
  EXPECT_NE(basekit::ReadFile(folder_.PathOf("conf/device-presets.json")).value_or("").find("\"full\""),
            std::string::npos);
}

TEST_F(VaultProcess, ProgressReachesAConfhubSubscriberInOrder) {
  const int hub_port = FreePort();
  fs::create_directories(folder_.PathOf("hub"));
  Process hub(CONFHUB_BINARY,
              {"-http", std::to_string(hub_port), "-conf", folder_.PathOf("hub"), "-blob", folder_.PathOf("blob"),
               "-composite", folder_.PathOf("composite.json")},
              folder_.PathOf("confhub"));
  auto hub_channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(hub_port), grpc::InsecureChannelCredentials());
  ASSERT_TRUE(hub_channel->WaitForConnected(std::chrono::system_clock::now() + 10s)) << hub.Err();
  auto hub_stub = protofiles::NotificationService::NewStub(hub_channel);

  // The empty first argument keeps simhal as the DSP, while the second sends the vault's
  // notifications to the real hub instead of the shared fake.
  StartVault("", "127.0.0.1:" + std::to_string(hub_port));
  dp::PresetCreationParameters create;
  create.set_name("p");
  create.set_guid(4);
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::CreateDevicePresetAndSave, create).ok()) << vault_->Err();

  // Subscribing after the create and before the apply limits the stream to one apply. A create
  // event that is still on its way is filtered out by the reader thread.
  Subscription subscription(*hub_stub);
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::ApplyAllDevicePreset, Guid(4)).ok()) << vault_->Err();
  const std::vector<protofiles::Notification> got = subscription.UntilEvent();
  // FIR is expected although the seeded amplifier has has-fir set to false: a step is reported for
  // each job, whether or not the device has the feature.
  const std::vector<std::string> steps = {"INPATCH", "INPUT", "MATRIX", "OUTPUT", "OUTPUTCONFIGURATION",
                                          "PLAYER", "FIR", "AES", "LABELS"};
  // Nine steps and the closing event make ten. The assertion is fatal because the loop below
  // indexes the vector by step.
  ASSERT_EQ(got.size(), steps.size() + 1) << hub.Err();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(got[i].messagetype(), "TaskProgress");
    EXPECT_TRUE(got[i].path().ends_with("DevicePresetLoading")) << got[i].path();
    EXPECT_EQ(got[i].valuetype(), "Object");
    // The count starts at one: the first message is {"jobs":9,"completed":1,"current":"INPATCH"}
    // and the last has completed at 9. The 9 for jobs is written out, so it has to change along
    // with the list of steps.
    EXPECT_EQ(got[i].value(), basekit::Format(R"({"jobs":9,"completed":%d,"current":"%s"})", i + 1, steps[i]));
  }
  EXPECT_EQ(got.back().messagetype(), "DevicePreset");
  EXPECT_TRUE(got.back().path().ends_with("Apply")) << got.back().path();
  EXPECT_EQ(got.back().value(), "4");
  EXPECT_EQ(got.back().subsystem(), "PRESETVAULT");
  EXPECT_EQ(got.back().priority(), protofiles::Notification::MID);
}

// Preset 1500 is on disk and is listed, yet the calls that look it up by guid must refuse it just
// like the absent 7. The table pairs each call with the guids it must refuse and the exact text it
// must answer.
TEST_F(VaultProcess, EveryCallChecksItsGuid) {
  folder_.Put("presets/1.json", Document("one"));
  folder_.Put("presets/1500.json", Document("beyond"));
  StartVault();
  const std::string not_existing = "GUID %d is not valid or does not exist";
  const std::string not_valid = "GUID %d is not valid";
  using Stub = dp::DevicePresetService::Stub;
  struct Case {
    std::string name;
    std::function<grpc::Status(int)> call;
    std::vector<int> guids;
    std::string text;
  };
  // Shared by reference with the ApplyDevicePreset case, which changes just the guid before each
  // call. It must outlive the table because the lambda does not copy it.
  dp::PresetSetParameters set;
  const Case cases[] = {
      {"GetDevicePreset", [&](int g) { return Call(&Stub::GetDevicePreset, Guid(g)); }, {-1, 1000, 1500, 7}, not_existing},
      {"GetDevicePresetSections", [&](int g) { return Call(&Stub::GetDevicePresetSections, Guid(g)); },
       {-1, 1000, 1500, 7}, not_existing},
      {"DeleteDevicePreset", [&](int g) { return Call(&Stub::DeleteDevicePreset, Guid(g)); }, {-1, 1000, 1500, 7},
       not_existing},
      {"ApplyAllDevicePreset", [&](int g) { return Call(&Stub::ApplyAllDevicePreset, Guid(g)); }, {-1, 1500, 7},
       not_existing},
      {"ApplyDevicePreset",
       [&](int g) {
         set.set_guid(g);
         return Call(&Stub::ApplyDevicePreset, set);
       },
       {-1, 1500, 7}, not_existing},
      {"CreateDevicePresetAndSave",
       [&](int g) {
         dp::PresetCreationParameters create;
         create.set_name("x");
         create.set_guid(g);
         return Call(&Stub::CreateDevicePresetAndSave, create);
       },
       {-1, 1000}, not_valid},
      {"SaveDevicePreset",
       [&](int g) {
         dp::DevicePreset preset;
         preset.mutable_presetdata()->set_content(Document("x"));
         preset.set_guid(g);
         return Call(&Stub::SaveDevicePreset, preset);
       },
       {-1, 1000}, not_valid},
      {"Rename",
       [&](int g) {
         dp::RenameRequest rename;
         rename.set_guid(g);
         rename.set_name("x");
         return Call(&Stub::Rename, rename);
       },
       {7}, "no preset exists with guid %d"},
      {"Swap",
       [&](int g) {
         dp::SwapRequest swap;
         // Guid 1 exists, so the refusal can come from the second guid alone, and the text must
         // name that one.
         swap.set_guid1(1);
         swap.set_guid2(g);
         return Call(&Stub::Swap, swap);
       },
       {7}, "no preset exists with guid %d"},
  };
  for (const Case& c : cases) {
    for (int guid : c.guids) {
      const grpc::Status status = c.call(guid);
      EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN) << c.name << " " << guid;
      // The guid is put into the text of the row, so -1 gives "GUID -1 is not valid or does not
      // exist" for a lookup and "GUID -1 is not valid" for a create or save.
      EXPECT_EQ(status.error_message(), basekit::Format(c.text, guid)) << c.name << " " << guid;
    }
  }
  // Both presets must still be listed, which shows that the refused deletes, saves and swaps
  // changed nothing.
  EXPECT_EQ(ListedGuids(), (std::vector<int>{1, 1500}));
  EXPECT_EQ(others_.CallCount(kBroadcast), 0);  // a refused call tells nobody
}

// ---- The mended faults ------------------------------------------------------------------------

TEST_F(VaultProcess, DeletedPresetsDoNotComeBackAfterARestart) {
  // Neither file is at the plain path that its guid suggests, 7.json or 9.json in the top folder.
  // Deleting must therefore remove the file the preset was loaded from, or the restart would load
  // it again.
  folder_.Put("presets/007.json", Document("seven"));
  folder_.Put("presets/sub/9.json", Document("nine"));
  StartVault();
  // Confirms that both were loaded under guids 7 and 9. Otherwise the empty list at the end would
  // prove nothing.
  ASSERT_EQ(ListedGuids(), (std::vector<int>{7, 9}));
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::DeleteDevicePreset, Guid(7)).ok()) << vault_->Err();
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::DeleteDevicePreset, Guid(9)).ok()) << vault_->Err();
  EXPECT_FALSE(folder_.Has("presets/007.json"));
  EXPECT_FALSE(folder_.Has("presets/sub/9.json"));
  StopVault();
  StartVault();
  EXPECT_TRUE(ListedGuids().empty());
}

// A reset must clear every stored preset, including 1500, which DeleteDevicePreset refuses. If the
// reset went through that same check, it would stop at the stray file.
TEST_F(VaultProcess, FactoryResetIsNotBlockedByAPresetOutsideTheGuidRange) {
  folder_.Put("presets/2.json", Document("two"));
  folder_.Put("presets/1500.json", Document("stray"));
  StartVault();
  dp::Boolean reset;
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::FactoryReset, dp::EmptyMessage(), &reset).ok()) << vault_->Err();
  EXPECT_TRUE(reset.content());
  EXPECT_TRUE(ListedGuids().empty());
  EXPECT_FALSE(folder_.Has("presets/2.json"));
  EXPECT_FALSE(folder_.Has("presets/1500.json"));
  // Only the factory preset made on the device goes.
  ASSERT_EQ(hal_->CallCount("DeleteFactoryPreset"), 1);
  EXPECT_NE(hal_->Calls("DeleteFactoryPreset")[0].request.find("1000"), std::string::npos);
  EXPECT_EQ(hal_->CallCount("SetChannelMode"), 4);
}

TEST_F(VaultProcess, FactoryResetWritesChannelKeysOfThreeDigits) {
  // A scripted fake replaces simhal so that the DSP can report 12 channels, enough to reach
  // numbers of two digits.
  fakegrpc::FakeServer hal;
  serverProtoFiles::GenericResponse channels;
  channels.set_result("12");
  hal.Reply("/serverProtoFiles.DspFunctions/GetNumberOfChannels", channels);
  StartVault(hal.Address());
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::FactoryReset, dp::EmptyMessage()).ok()) << vault_->Err();
  const auto written = hal.Requests<serverProtoFiles::OutConfMessage>("/serverProtoFiles.DspFunctions/SetOutConfOnChannel");
  ASSERT_EQ(written.size(), 12u);
  for (int j = 1; j <= 12; ++j) {
    // Channel 1 must be CHL001 and channel 12 CHL012. Putting a fixed "CHL00" before the number
    // would be right up to 9 and then give CHL0010.
    EXPECT_EQ(written[j - 1].channel(), basekit::Format("CHL%03d", j));
    EXPECT_EQ(written[j - 1].preset(), "NONE");
    // The seeded configuration has an impedance of 8, so a 4 shows that the reset writes its own
    // value and not the stored one.
    EXPECT_EQ(written[j - 1].speakerimpedance(), "4");
  }
}

TEST_F(VaultProcess, RestoreThatTheDspRefusesKeepsTheBackup) {
  StartVault();
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::Backup, dp::EmptyMessage()).ok()) << vault_->Err();
  ASSERT_TRUE(folder_.Has("data/backup-preset.json"));

  // Both variants of the section call are made to fail, so the restore is refused whichever of
  // them it uses.
  hal_->Fail("ApplySectionOnDsp", grpc::StatusCode::UNKNOWN, "dsp refused the section");
  hal_->Fail("ApplySectionOnDspNoErrorCheck", grpc::StatusCode::UNKNOWN, "dsp refused the section");
  const grpc::Status refused = Call(&dp::DevicePresetService::Stub::Restore, dp::EmptyMessage());
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_NE(refused.error_message().find("dsp refused the section"), std::string::npos) << refused.error_message();
  // The backup is the sole copy of that state, so a refused restore must leave it in place for
  // another try.
  EXPECT_TRUE(folder_.Has("data/backup-preset.json"));

  // With the errors lifted the same backup restores, which shows that the refused attempt left it
  // usable. Success uses it up, so a third call must report that it is missing.
  hal_->ClearFaults();
  ASSERT_TRUE(Call(&dp::DevicePresetService::Stub::Restore, dp::EmptyMessage()).ok()) << vault_->Err();
  EXPECT_FALSE(folder_.Has("data/backup-preset.json"));
  const grpc::Status again = Call(&dp::DevicePresetService::Stub::Restore, dp::EmptyMessage());
  EXPECT_EQ(again.error_message(), "cannot find backup preset " + folder_.PathOf("data/backup-preset.json"));
}

TEST_F(VaultProcess, FailedSwapLeavesEachSlotItsOwnPreset) {
  // Slot 2 was loaded from a sub-folder and a folder stands where its own file would go: the second
  // file of the swap cannot be put in place.
  folder_.Put("presets/1.json", Document("one"));
  folder_.Put("presets/x/2.json", Document("two"));
  // A file cannot replace a folder of the same name, so this makes the write to 2.json fail while
  // 1.json can still be written.
  fs::create_directories(folder_.PathOf("presets/2.json"));
  StartVault();
  dp::SwapRequest swap;
  swap.set_guid1(2);
  swap.set_guid2(1);  // "two" goes into 1.json first
  EXPECT_FALSE(Call(&dp::DevicePresetService::Stub::Swap, swap).ok());
  // By the time the second write fails, "two" is already in 1.json. The vault has to put "one"
  // back there as well as keep both names in memory.
  EXPECT_EQ(NameAt(1), "one");
  EXPECT_EQ(NameAt(2), "two");
  // The names above came from the running process. The restart makes the vault read the folder
  // again, so a file left with the wrong preset would show up now.
  StopVault();
  StartVault();
  EXPECT_EQ(NameAt(1), "one");
  EXPECT_EQ(NameAt(2), "two");
}

TEST_F(VaultProcess, FailedRenameKeepsTheOldName) {
  folder_.Put("presets/sub/3.json", Document("old"));
  // The preset is loaded from the sub-folder, while the folder at 3.json blocks the path its new
  // version would be written to, so the rename fails on the write and not on the lookup.
  fs::create_directories(folder_.PathOf("presets/3.json"));
  StartVault();
  dp::RenameRequest rename;
  rename.set_guid(3);
  rename.set_name("new");
  EXPECT_FALSE(Call(&dp::DevicePresetService::Stub::Rename, rename).ok());
  // The old name must still be served, so the name in memory may not change ahead of a write that
  // can fail. The broadcast count must stay at 0 for the same reason: subscribers would otherwise
  // hear of a rename that did not happen.
  EXPECT_EQ(NameAt(3), "old");
  EXPECT_EQ(others_.CallCount(kBroadcast), 0);
}

}  // namespace
}  // namespace presetvault::testing
