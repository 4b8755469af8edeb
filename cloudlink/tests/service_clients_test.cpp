// The clients of the other daemons, against their stand-ins, fakes and the built labels service and
// configuration hub.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "basekit/files.h"
#include "basekit/format.h"
#include "clients/service_clients.h"
#include "device-preset-service.pb.h"
#include "fakegrpc/fake_server.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.grpc.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "rpc/follower.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "standins/upkeeper.h"
#include "support.h"
#include "tuneplay.pb.h"
#include "upkeeper.pb.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace presets = ::devicepresetserviceproto;

// The fake server answers with scripted messages and records the requests, so the test checks both
// what the client returns and what it sent. Methods without a script succeed as well, which the
// setter calls rely on.
TEST(BTWardenClientTest, ReadsTheAdapterAndSetsItsState) {
  fakegrpc::FakeServer bluetooth;
  btwarden::AdapterStatus status;
  status.set_powered(true);
  status.set_alias("amp");
  bluetooth.Reply("/btwarden.BTWarden/GetAdapterStatus", status);
  testing::LogLines log;
  auto client = NewBTWardenClient(bluetooth.Address(), log.logger());

  auto adapter = client->GetAdapterStatus();
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->Powered);
  EXPECT_EQ(adapter->Alias, "amp");
  EXPECT_TRUE(client->SetDiscoverable(true));
  EXPECT_TRUE(client->SetDiscoverable(false));
  EXPECT_EQ(bluetooth.CallCount("/btwarden.BTWarden/DiscoverableOn"), 1);
  EXPECT_EQ(bluetooth.CallCount("/btwarden.BTWarden/DiscoverableOff"), 1);
  EXPECT_TRUE(client->SetAlias("stage left"));
  EXPECT_EQ(bluetooth.Requests<btwarden::SetAliasRequest>("/btwarden.BTWarden/SetAlias").at(0).alias(), "stage left");

  // FailOnce affects a single SetAlias call. The failure shows twice: as a false result for the
  // caller, and as a log line with the rejected alias and the gRPC status in words.
  bluetooth.FailOnce("/btwarden.BTWarden/SetAlias", grpc::StatusCode::UNKNOWN, "no adapter");
  EXPECT_FALSE(client->SetAlias("x"));
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot set bluetooth alias to x : rpc error: code = Unknown desc = no adapter\n"));
}

// Keeps the given order, which matters because the client settles a shared name by position. The
// content is the JSON text that holds the name; the GUID lies outside it.
presets::DevicePresetHeaderList Headers(std::vector<std::pair<int, std::string>> headers) {
  presets::DevicePresetHeaderList list;
  for (const auto& [guid, content] : headers) {
    auto* header = list.add_headers();
    header->set_guid(guid);
    header->mutable_headerdata()->set_content(content);
  }
  return list;
}

constexpr const char* kPresetService = "/devicepresetserviceproto.DevicePresetService/";
// Joins prefix and name into the full gRPC path by which the fake server finds replies, failures
// and recorded requests.
std::string PresetMethod(const char* name) { return std::string(kPresetService) + name; }

// Two of the five headers are unusable: GUID 2 has an empty name and GUID 4 is not JSON. Both are
// logged and passed over without failing the list, which keeps duplicates: show, show, other.
// Apply and delete must settle on one GUID for the shared name, and both take 3, the later of 1
// and 3.
TEST(DevicePresetClientTest, PresetsNamedAlikeAreTheLastOneListed) {
  fakegrpc::FakeServer service;
  service.Reply(PresetMethod("GetDevicePresetHeaderList"),
                Headers({{1, R"({"Name":"show"})"}, {2, R"({"Name":""})"}, {3, R"({"Name":"show","Version":1})"},
                         {4, "not json"}, {5, R"({"Name":"other"})"}}));
  presets::AvailableSections sections;
  sections.add_audiosections("DSP");
  sections.add_audiosections("GROUPS");
  sections.add_systemsections("WIFI");
  service.Reply(PresetMethod("GetDevicePresetSections"), sections);
  testing::LogLines log;
  auto client = NewDevicePresetClient(service.Address(), log.logger());

  EXPECT_EQ(client->ListPresets(), (std::vector<std::string>{"show", "show", "other"}));
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot parse header data for device preset with GUID=2\n"));
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot parse header data for device preset with GUID=4\n"));

  ASSERT_TRUE(client->ApplyPreset("show"));
  // Applying takes three steps: find the GUID by name, ask the service for the sections of that
  // preset, then apply it with them. The GUID must be the same 3 in both requests.
  EXPECT_EQ(service.Requests<presets::Integer>(PresetMethod("GetDevicePresetSections")).at(0).content(), 3);
  const auto applied = service.Requests<presets::PresetSetParameters>(PresetMethod("ApplyDevicePreset"));
  ASSERT_EQ(applied.size(), 1U);
  EXPECT_EQ(applied[0].guid(), 3);
  EXPECT_THAT(applied[0].audio().sections(), ElementsAre("DSP", "GROUPS"));
  // The audio sections come from the service's answer, but the system sections do not: the answer
  // named only WIFI, and the request holds these four instead.
  EXPECT_THAT(applied[0].system().sections(),
              ElementsAre(presets::SystemSections::OUTPUTCONFIGURATION, presets::SystemSections::LABELS,
                          presets::SystemSections::AES, presets::SystemSections::PLAYER));

  ASSERT_TRUE(client->DeletePreset("show"));
  EXPECT_EQ(service.Requests<presets::Integer>(PresetMethod("DeleteDevicePreset")).at(0).content(), 3);

  auto missing = client->ApplyPreset("gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "cannot find device preset \"gone\"");
  EXPECT_FALSE(client->DeletePreset("gone"));
  // Both counts still stand at the calls made for "show", so an unknown name ends at the lookup,
  // with no sections asked for and nothing deleted.
  EXPECT_EQ(service.CallCount(PresetMethod("GetDevicePresetSections")), 1);
  EXPECT_EQ(service.CallCount(PresetMethod("DeleteDevicePreset")), 1);
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot find device preset \"gone\"\n"));
}

// Creating a preset is two calls, and the GUID from the first goes into the second. When the first
// fails, the second must not be made, as there is no free GUID to store under; hence the create
// count stays at 1 after "late".
TEST(DevicePresetClientTest, ANewPresetTakesAFreeGuid) {
  fakegrpc::FakeServer service;
  presets::Integer free_guid;
  free_guid.set_content(7);
  service.Reply(PresetMethod("GetEmptyGUID"), free_guid);
  testing::LogLines log;
  auto client = NewDevicePresetClient(service.Address(), log.logger());
  ASSERT_TRUE(client->CreatePreset("evening"));
  const auto created = service.Requests<presets::PresetCreationParameters>(PresetMethod("CreateDevicePresetAndSave"));
  ASSERT_EQ(created.size(), 1U);
  EXPECT_EQ(created[0].name(), "evening");
  EXPECT_EQ(created[0].guid(), 7);

  service.FailOnce(PresetMethod("GetEmptyGUID"), grpc::StatusCode::UNKNOWN, "full");
  EXPECT_FALSE(client->CreatePreset("late"));
  EXPECT_EQ(service.CallCount(PresetMethod("CreateDevicePresetAndSave")), 1);
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot get an empty GUID to store preset : rpc error: code = Unknown desc = full\n"));
}

// The built device preset service, with simhal and stand-ins for the peers a snapshot reaches.
TEST(DevicePresetClientTest, TheBuiltServiceDeletesTheLaterOfTwoPresetsNamedAlike) {
  progtest::TempFolder folder("cloudlink_presets");
  folder.Put("conf/device-presets.json", "{}");
  folder.Put("conf/dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
  folder.Put("conf/amplifier.json", R"({"serial": "SN123"})");
  folder.Put("conf/groups.json", "[]");
  folder.Put("conf/output-configuration.json", R"({"CHL001": {"preset": "NONE"}})");
  folder.Put("conf/wifi.json", R"({"ap-name": "Amp"})");
  folder.Put("conf/ethernet.json", R"({"method": "dhcp"})");
  folder.Put("conf/bluetooth.json", R"({"alias": "Amp"})");
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  fakegrpc::FakeServer network;
  fakegrpc::FakeServer bluetooth;
  standins::Tuneplay player;
  fakegrpc::FakeServer labels;
  fakegrpc::FakeServer hub;
  // Starts the service on a new port over the same folder, so a second run loads what the first
  // one saved. The caller owns the returned program and must keep it for as long as it uses the
  // address.
  const auto start_vault = [&] {
    const int port = progtest::FreePort();
    auto vault = std::make_unique<progtest::Program>(
        PRESETVAULT_BINARY,
        std::vector<std::string>{"-http", std::to_string(port), "-conf", folder.PathOf("conf/device-presets.json"),
                                 "-presets", folder.PathOf("presets"), "-backup", folder.PathOf("backup")},
        progtest::NextRunFiles(folder.Root()),
        progtest::Program::Env{{"DSP_GRPC_SERVER_URL", (*hal)->Address()},
                               {"NETKEEPER_GRPC_SERVER_URL", network.Address()},
                               {"BLUETOOTH_GRPC_SERVER_URL", bluetooth.Address()},
                               {"TUNEPLAY_GRPC_SERVER_URL", player.Address()},
                               {"LABELSMITH_GRPC_SERVER_URL", labels.Address()},
                               {"NOTIFICATION_GRPC_SERVER_URL", hub.Address()}});
    EXPECT_TRUE(progtest::Connect(port, 20s)) << vault->Err();
    return std::make_pair(std::move(vault), "127.0.0.1:" + std::to_string(port));
  };
  testing::LogLines log;
  std::vector<std::string> files;
  {
    // The braces close the first run before its files are edited: the client goes first, then the
    // program it talks to. Only the list of files outlives the block.
    auto [vault, address] = start_vault();
    auto client = NewDevicePresetClient(address, log.logger());
    ASSERT_TRUE(client->CreatePreset("show")) << log.All();
    ASSERT_TRUE(client->CreatePreset("other")) << log.All();
    files = basekit::Walk(folder.PathOf("presets"), "*.json").value_or(std::vector<std::string>{});
  }
  // The service refuses a second name of one kind; a preset file renamed by hand makes one.
  ASSERT_EQ(files.size(), 2U);
  std::string later = basekit::ReadFile(files[1]).value_or("");
  // Relies on Walk listing the file of "show" ahead of that of "other". In the reverse order
  // files[1] would not hold this name, and the next check would stop the test.
  const auto at = later.find("\"other\"");
  ASSERT_NE(at, std::string::npos) << later;
  // The 7 covers the five letters of other and both quotes, so the whole JSON string is exchanged
  // and the file stays valid.
  later.replace(at, 7, "\"show\"");
  ASSERT_TRUE(basekit::Write(files[1], later));

  auto [vault, address] = start_vault();
  auto client = NewDevicePresetClient(address, log.logger());
  // Two equal names prove that the second run loaded the edited file; without that, the delete
  // below would say nothing about duplicates.
  EXPECT_EQ(client->ListPresets(), (std::vector<std::string>{"show", "show"}));
  ASSERT_TRUE(client->DeletePreset("show")) << log.All();
  EXPECT_EQ(client->ListPresets(), (std::vector<std::string>{"show"}));
  EXPECT_EQ(basekit::Walk(folder.PathOf("presets"), "*.json"), std::vector<std::string>{files[0]});  // the earlier one stays
}

constexpr const char* kPlayer = "/tuneplayproto.TuneplayService/";
std::string PlayerMethod(const char* name) { return std::string(kPlayer) + name; }

// A hyphen starts a new word just as a space does, so line-in becomes Line-In. The exception is
// usb, which goes out wholly in capitals from either spelling, not as Usb.
TEST(TuneplayClientTest, ModesAreSentWithTheirWordsCapitalised) {
  struct Case {
    const char* mode;
    const char* sent;  // nullptr: refused with no call
  };
  const Case cases[] = {
      {"usb", "USB"}, {"Usb", "USB"}, {"radio", "Radio"}, {"web radio", "Web Radio"}, {"line-in", "Line-In"},
      {"", nullptr},
  };
  // A new player for each case keeps the requests of earlier cases out of the list, so a size of 1
  // means one call for this mode.
  for (const Case& c : cases) {
    standins::Tuneplay player;
    testing::LogLines log;
    auto client = NewTuneplayClient(player.Address(), log.logger());
    auto set = client->SetMode(c.mode);
    const auto sent = player.fake().Requests<tuneplayproto::String>(PlayerMethod("SetMode"));
    if (c.sent == nullptr) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().Text(), "empty mode is not valid");
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1U) << c.mode;
      EXPECT_EQ(sent[0].value(), c.sent);
    }
  }
}

TEST(TuneplayClientTest, VolumesOutsideZeroToHundredAreRefusedBeforeAnyCall) {
  standins::Tuneplay player;
  testing::LogLines log;
  auto client = NewTuneplayClient(player.Address(), log.logger());
  struct Case {
    std::int64_t volume;
    bool sent;
  };
  const Case cases[] = {{101, false}, {-1, false}, {0, true}, {100, true}};
  int calls = 0;
  for (const Case& c : cases) {
    auto set = client->SetVolume(c.volume);
    EXPECT_EQ(set.has_value(), c.sent) << c.volume;
    if (c.sent) {
      // The running total over all cases: 0 after 101 and -1, then 1 after 0 and 2 after 100. One
      // player serves the whole loop, so a call made for a refused volume would show at once.
      ++calls;
      EXPECT_EQ(player.Snapshot().volume, c.volume);
    } else {
      EXPECT_EQ(set.error().Text(), basekit::Format("volume value %d out of bounds", c.volume));
    }
    EXPECT_EQ(player.fake().CallCount(PlayerMethod("SetVolume")), calls) << c.volume;
  }
}

// A title of exactly 128 bytes passes whole. At 129 the first 128 stay and three dots are added,
// so a reported title can be 131 bytes long, and whoever stores it cannot count on 128.
TEST(TuneplayClientTest, TitlesAreCutAfter128Bytes) {
  struct Case {
    std::string title;
    std::string reported;
  };
  const Case cases[] = {
      {std::string(128, 't'), std::string(128, 't')},
      {std::string(129, 't'), std::string(128, 't') + "..."},
      {"", ""},
  };
  for (const Case& c : cases) {
    standins::Tuneplay player;
    tuneplayproto::AudioFile track;
    track.set_title(c.title);
    track.set_duration(215);
    player.fake().ReplyOnce(PlayerMethod("Current"), track);
    testing::LogLines log;
    auto client = NewTuneplayClient(player.Address(), log.logger());
    auto current = client->GetCurrentTrack();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->Title, c.reported) << c.title.size();
    EXPECT_EQ(current->Duration, 215);
  }
}

TEST(TuneplayClientTest, PlaybackCallsAndReadings) {
  standins::Tuneplay player;
  testing::LogLines log;
  auto client = NewTuneplayClient(player.Address(), log.logger());
  EXPECT_TRUE(client->SetSeek(42));
  EXPECT_EQ(player.fake().Requests<tuneplayproto::Integer>(PlayerMethod("Seek")).at(0).value(), 42);
  (void)client->PlayPause(true);  // the stand-in refuses it while stopped: only the request counts here
  (void)client->PlayPause(false);
  const auto pauses = player.fake().Requests<tuneplayproto::Boolean>(PlayerMethod("PauseResume"));
  ASSERT_EQ(pauses.size(), 2U);
  EXPECT_FALSE(pauses[0].value());  // resume: the player's flag is the opposite
  EXPECT_TRUE(pauses[1].value());
  (void)client->Play();
  // Play has no argument here; the client itself fills in the -1 that the request carries.
  EXPECT_EQ(player.fake().Requests<tuneplayproto::Integer>(PlayerMethod("Play")).at(0).value(), -1);
  EXPECT_EQ(client->GetPlayerMode(), "USB");
  EXPECT_EQ(client->GetPlayerState(), player.Snapshot().playback);
  EXPECT_EQ(client->GetPlaylistInfo(), static_cast<std::int64_t>(player.Snapshot().playlist.size()));

  player.fake().FailOnce(PlayerMethod("Status"), grpc::StatusCode::UNAVAILABLE, "down");
  EXPECT_FALSE(client->GetPlayerStatus());
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot get player status : rpc error: code = Unavailable desc = down\n"));
}

// Each inner list holds the names of one channel, and the first one counts, so "second" is
// dropped. The 17 bytes of b keep 16 and gain three dots. The third channel has no name and gets
// its position counted from 1, "3", whereas the fourth has an empty name, which stays empty: only
// a missing name is numbered.
TEST(LabelsmithClientTest, LabelTextsAreCutAfter16BytesAndUnnamedChannelsAreNumbered) {
  const std::vector<std::vector<std::string>> labels = {
      {std::string(16, 'a')}, {std::string(17, 'b'), "second"}, {}, {""}};
  EXPECT_EQ(LabelsmithLabelsToStringArray(labels),
            (std::vector<std::string>{std::string(16, 'a'), std::string(16, 'b') + "...", "3", ""}));
  EXPECT_EQ(GetBackupLabels(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

// The built labels service over the DSP project's default labels.
class LabelsmithProcess : public ::testing::Test {
 protected:
  // GoogleTest skips the test body after a fatal failure in SetUp, so the ASSERT checks keep a
  // test from using a channel or an address that was not set up.
  void SetUp() override {
    folder_.Put("conf/dsp.json", R"({"programmed": true, "onboard-file-name": "SIMAMP-4"})");
    const int port = progtest::FreePort();
    program_ = std::make_unique<progtest::Program>(
        LABELSMITH_BINARY,
        std::vector<std::string>{"-http", std::to_string(port), "-labels", folder_.PathOf("conf/labels.json"), "-dsp",
                                 folder_.PathOf("conf/dsp.json"), "-defaults", VANTREL_SOURCE_DIR "/labelsmith/defaults"},
        progtest::OneLog(folder_.PathOf("labelsmith.log")), progtest::Program::Env{{"TUNEPLAY_GRPC_SERVER_URL", player_.Address()}});
    ASSERT_TRUE(program_->Started()) << program_->StartError();
    channel_ = progtest::Connect(port);
    ASSERT_TRUE(channel_) << program_->Err();
    address_ = "127.0.0.1:" + std::to_string(port);
  }

  // Writes a label through the service's own stub, so the preparation does not rest on the client
  // under test. The 5 s deadline turns a hanging service into a failed status.
  grpc::Status Rename(const std::string& matrix, const std::string& direction, int channel, const std::string& name) {
    auto stub = labelsmithproto::LabelsmithService::NewStub(channel_);
    labelsmithproto::WriteLabelRequest request;
    request.set_matrix(matrix);
    request.set_inorout(direction);
    request.set_channel(channel);
    request.set_newname(name);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    labelsmithproto::EmptyMessage reply;
    return stub->WriteLabel(&context, request, &reply);
  }

  // Members are destroyed in reverse order: channel and program go before the player whose address
  // the program was given and the folder that holds its labels and log. Keep the program declared
  // after those two.
  progtest::TempFolder folder_{"cloudlink_labels"};
  standins::Tuneplay player_;
  std::unique_ptr<progtest::Program> program_;
  std::shared_ptr<grpc::Channel> channel_;
  std::string address_;
};

TEST_F(LabelsmithProcess, EachVolumeSectionHasTheLabelsOfItsMatrix) {
  // This name has 16 bytes and comes back whole; the next has 17, so it loses its last character
  // and ends in three dots.
  ASSERT_TRUE(Rename("MATRIX", "out", 0, "Sixteen-bytes-16").ok());
  ASSERT_TRUE(Rename("MATRIX", "out", 1, "Seventeen-bytes17").ok());
  testing::LogLines log;
  auto client = NewLabelsmithClient(address_, log.logger());
  const auto outputs = client->GetVolumeSectionLabels("OUTPUT");
  // Four labels also rule out the backup list, which has eight and is what the client returns when
  // it cannot get the labels of a section.
  EXPECT_EQ(outputs.size(), 4U);
  EXPECT_THAT(outputs, ::testing::Contains("Sixteen-bytes-16"));
  EXPECT_THAT(outputs, ::testing::Contains("Seventeen-bytes1..."));
  EXPECT_EQ(client->GetVolumeSectionLabels("INPATCH").at(0), "Analog 1");
  EXPECT_EQ(client->GetVolumeSectionLabels("INPUT").size(), 4U);
  EXPECT_EQ(client->GetVolumeSectionLabels("output"), GetBackupLabels());  // sections are compared exactly
  EXPECT_EQ(client->GetVolumeSectionLabels("FACTORY"), GetBackupLabels());
}

TEST(LabelsmithClientTest, WithTheServiceStoppedEverySectionHasTheBackupLabels) {
  // Holding the port keeps another process from taking it during the test, so the client cannot
  // reach a live server by chance.
  progtest::PortHolder stopped;  // a port nobody serves
  testing::LogLines log;
  auto client = NewLabelsmithClient("127.0.0.1:" + std::to_string(stopped.Port()), log.logger());
  for (const char* section : {"OUTPUT", "INPATCH", "INPUT"}) {
    EXPECT_EQ(client->GetVolumeSectionLabels(section), GetBackupLabels()) << section;
  }
}

constexpr const char* kUpdater = "/upkeeperproto.UpkeeperService/";
std::string UpdaterMethod(const char* name) { return std::string(kUpdater) + name; }

TEST(UpkeeperClientTest, VersionsAndAnUpdateOnlyOnceDownloaded) {
  standins::Upkeeper updater;
  updater.Edit([](standins::Upkeeper::State& state) {
    state.current.set_osversion("2.4.0");
    state.next.set_osversion("");
  });
  testing::LogLines log;
  auto client = NewUpkeeperClient(updater.Address(), log.logger());
  EXPECT_EQ(client->GetVersion(), "2.4.0");
  EXPECT_EQ(client->GetAvailableVersion(), "");  // nothing on offer

  struct Case {
    const char* name;
    std::function<void(standins::Upkeeper&)> arrange;
    bool installs;
  };
  // The cases run in this order against one updater and one client. The failure set up by the
  // first is used up by its own check and does not carry over to the second.
  const Case cases[] = {
      {"the check fails",
       [](standins::Upkeeper& u) { u.fake().FailOnce(UpdaterMethod("IsDeployDownloaded"), grpc::StatusCode::UNAVAILABLE, "down"); },
       false},
      {"not downloaded", [](standins::Upkeeper& u) { u.Edit([](auto& s) { s.downloaded = false; }); }, false},
      {"downloaded", [](standins::Upkeeper& u) { u.Edit([](auto& s) { s.downloaded = true; }); }, true},
  };
  int updates = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(updater);
    auto installed = client->InstallUpdate();
    EXPECT_EQ(installed.has_value(), c.installs);
    // The error can be read only when there is no value. A failed check and a missing download
    // give the same text, so the caller cannot tell them apart by it.
    if (!installed) {
      EXPECT_EQ(installed.error().Text(), "OTA package not downloaded");
    }
    // The expected total is 0, 0 and 1 after the three cases. Checking it each time makes a
    // refused install that still called DoUpdate fail in its own case.
    updates += c.installs ? 1 : 0;
    EXPECT_EQ(updater.fake().CallCount(UpdaterMethod("DoUpdate")), updates);
  }
}

TEST(NotificatorClientTest, ANotificationReachesASubscriberOfTheHub) {
  progtest::TempFolder folder("cloudlink_hub");
  folder.Put("configurations/amplifier.json", R"({"hostname":"amp"})");
  const int port = progtest::FreePort();
  progtest::Program hub(CONFHUB_BINARY,
                        {"-http", std::to_string(port), "-conf", folder.PathOf("configurations"), "-blob",
                         folder.PathOf("blob"), "-composite", folder.PathOf("configuration.json")},
                        progtest::OneLog(folder.PathOf("confhub.log")));
  ASSERT_TRUE(hub.Started()) << hub.StartError();
  ASSERT_TRUE(progtest::Connect(port)) << hub.Err();

  testing::LogLines log;
  auto client = NewNotificatorClient("127.0.0.1:" + std::to_string(port), log.logger());
  // The stream's callback adds to seen while the test reads it, so both sides take this mutex.
  // Both objects are declared before the follower so that they outlive it.
  std::mutex mutex;
  std::vector<Notification> seen;
  std::atomic<bool> subscribed{false};
  rpc::StreamFollower follower(client->NotificationStream([&](const Notification& n) {
                                 std::lock_guard lock(mutex);
                                 seen.push_back(n);
                               }),
                               {.name = "notifications", .retry_delay = 100ms});
  // Until the stream is open a broadcast reaches nobody: send until one comes back.
  Notification sent{.MessageType = "cloud", .Path = "Cloud/Connected", .ValueType = "bool", .Value = "true",
                    .Subsystem = "CLOUD", .Priority = Notification::Level::kMid};
  // Holds the lock only for the scan, so the callback can add notifications while the loop below
  // sleeps. The type is compared because seen takes in whatever the stream delivers, not just this
  // test's message.
  const auto arrived = [&] {
    std::lock_guard lock(mutex);
    for (const auto& n : seen) {
      if (n.MessageType == "cloud") return true;
    }
    return false;
  };
  bool received = false;
  for (int attempt = 0; attempt < 200 && !received; ++attempt) {  // at most about 20 s
    ASSERT_TRUE(client->SendNotification(sent));
    std::this_thread::sleep_for(100ms);
    received = arrived();
  }
  ASSERT_TRUE(received) << hub.Err();
  // Stop comes before the lock: with the mutex already held, a callback waiting for it could keep
  // Stop from finishing.
  follower.Stop();
  std::lock_guard lock(mutex);
  // The loop above may have sent several times, so more than one copy can be here, and each one is
  // checked. The path is matched by substring, the other fields exactly.
  for (const auto& n : seen) {
    if (n.MessageType != "cloud") continue;
    EXPECT_THAT(n.Path, HasSubstr("Cloud/Connected"));
    EXPECT_EQ(n.Value, "true");
    EXPECT_EQ(n.Subsystem, "CLOUD");
    EXPECT_EQ(n.Priority, Notification::Level::kMid);
  }
}

}  // namespace
}  // namespace cloudlink
