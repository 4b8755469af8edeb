// The desired-state application in process: the value readings, and each path against simhal, the
// player's stand-in and a scripted device preset service, with the outcome filed under its key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "basekit/files.h"
#include "basekit/format.h"
#include "commands/remote_commands.h"
#include "config/settings.h"
#include "desired/desired_state.h"
#include "desired/readings.h"
#include "device-preset-service.pb.h"
#include "fakegrpc/fake_server.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace presets = ::devicepresetserviceproto;

TEST(DesiredReadingsTest, ValuesAreReadInTheFormTheirPathNeeds) {
  struct Case {
    const char* json;
    bool boolean;
    std::int64_t integer;
    std::string text;
  };
  const Case cases[] = {
      {"true", true, 0, "true"},
      {"false", false, 0, "false"},
      {"0", false, 0, "0"},
      {"-2.9", true, -2, "-2.9"},
      {"1e30", true, INT64_MAX, "1e+30"},
      {R"("T")", true, 0, "T"},
      {R"("yes")", false, 0, "yes"},
      {R"("42")", false, 42, "42"},
      {R"("-7")", false, -7, "-7"},
      {R"("4x")", false, 0, "4x"},
      {"null", false, 0, "null"},
      {R"([1,"a"])", false, 0, R"([1,"a"])"},
      {R"({"b":1,"a":2})", false, 0, R"({"b":1,"a":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const DesiredJson value = DesiredJson::parse(c.json);
    EXPECT_EQ(ReadBool(value), c.boolean);
    EXPECT_EQ(ReadInt(value), c.integer);
    EXPECT_EQ(ReadText(value), c.text);
  }
}

TEST(DesiredReadingsTest, CommandsKeepTheOrderOfTheText) {
  const auto commands = DecodeCommands(DesiredJson::parse(
      R"({"refresh":{"parms":[]},"apply-device-preset":{"parms":["show",3]},"reboot":null,"x":{"parms":"a"},"y":7})"));
  using Kind = CommandRequest::Kind;
  EXPECT_EQ(commands, (std::vector<CommandRequest>{{"refresh", Kind::kSchedule, {}},
                                                   {"apply-device-preset", Kind::kSchedule, {"show", "3"}},
                                                   {"reboot", Kind::kAcknowledge, {}},
                                                   {"x", Kind::kUnreadable, {}},
                                                   {"y", Kind::kUnreadable, {}}}));
  EXPECT_TRUE(DecodeCommands(DesiredJson::parse("[1]")).empty());
}

TEST(DesiredReadingsTest, AValueNestedTooDeepIsLeftOut) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto parsed = ParseDesired(R"({"routing":{"value":)" + deep + R"(},"general":{"led":{"value":true}}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(ReadBool(*At(*parsed, {"general", "led", "value"})), true);
}

constexpr const char* kPresetService = "/devicepresetserviceproto.DevicePresetService/";
std::string PresetMethod(const char* name) { return std::string(kPresetService) + name; }

// The cloud link's folder, its peers and the desired-state application over them. Commands run on
// the command tasks; the documents they publish are kept.
class DesiredDevice {
 public:
  DesiredDevice()
      : folder_("cloudlink_desired"),
        written_(Prepare(folder_)),
        settings(log.logger(), folder_.PathOf("mqtt.json")),
        readers(log.logger(), folder_.Root() + "/") {
    auto started = simhal::SimHal::Start({});
    if (!started) throw std::runtime_error(started.error().Text());
    hal = std::move(*started);
    services.boardhal = std::make_unique<BoardhalClient>(BoardhalOptions{.address = hal->Address()}, settings, readers,
                                                         log.logger());
    services.tuneplay = NewTuneplayClient(player.Address(), log.logger());
    services.device_preset = NewDevicePresetClient(vault.Address(), log.logger());
    commands = std::make_unique<RemoteCommands>(
        services, settings,
        [this](const std::string& document) {
          std::lock_guard lock(mutex_);
          documents_.push_back(document);
        },
        [] {}, log.logger(), clock_);
    commands->Start();
    desired = std::make_unique<DesiredState>(services, readers, settings, *commands, [this] { return previous; },
                                             log.logger());
  }
  ~DesiredDevice() { commands->Stop(); }

  std::vector<std::string> Documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  std::string Read(const char* name) const { return folder_.Read(name); }
  std::string PathOf(const char* name) const { return folder_.PathOf(name); }

  // The device preset service's list of names.
  void ListPresets(const std::vector<std::string>& names) {
    presets::DevicePresetHeaderList list;
    int guid = 1;
    for (const auto& name : names) {
      auto* header = list.add_headers();
      header->set_guid(guid++);
      header->mutable_headerdata()->set_content(basekit::Format(R"({"Name":"%s"})", name));
    }
    vault.Reply(PresetMethod("GetDevicePresetHeaderList"), list);
  }

  std::vector<std::string> HalRequests(std::string_view method) const {
    std::vector<std::string> requests;
    for (const auto& call : hal->Calls(method)) requests.push_back(call.request);
    return requests;
  }

 private:
  static std::string Prepare(progtest::TempFolder& folder) {
    folder.Put("amplifier.json", R"({"serial":"SN-1","out-channels":4})");
    folder.Put("security.json", R"({"softLock":false,"softLockPasswordHash":"h","tokens":["t"]})");
    return folder.Put("mqtt.json",
                      R"({"apibaseurl":"https://a","bootstrapendpoint":"b","heartbeat":false,"heartbeatinterval":30,)"
                      R"("reboot-in-progress":false,"reportinterval":60,"startupdelay":6,)"
                      R"("update-in-progress":false,"website":"https://w"})");
  }

  progtest::TempFolder folder_;
  std::string written_;
  basekit::RealClock clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> documents_;

 public:
  testing::LogLines log;
  SettingsHandler settings;
  SectionReaders readers;
  std::unique_ptr<simhal::SimHal> hal;
  standins::Tuneplay player;
  fakegrpc::FakeServer vault;
  CloudServices services;
  std::unique_ptr<RemoteCommands> commands;
  std::optional<std::vector<StateOutputConfiguration>> previous;
  std::unique_ptr<DesiredState> desired;
};

std::string Dsp(const char* section, int channel, const char* block, const char* parameter, const char* value) {
  return basekit::Format(R"(Section: "%s" Channel: "CHL%03d" Block: "%s" Parameter: "%s" Value: "%s")", section,
                         channel, block, parameter, value);
}

// The errors by key, as "key" for an applied change and "key: text" for a failed one.
std::vector<std::string> Outcomes(const ReportErrors& errors) {
  std::vector<std::string> outcomes;
  for (const auto& [key, error] : errors) outcomes.push_back(error ? key + ": " + error->Text() : key);
  return outcomes;
}

TEST(DesiredStateTest, EachPathCallsItsPeerAndFilesItsOutcome) {
  using Vector = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(DesiredDevice&)> setup;
    std::string desired;
    Vector outcomes;
    std::function<void(DesiredDevice&)> check;
  };
  const Case cases[] = {
      {"standby true powers off", {}, R"({"amplifier":{"standby":{"value":true}}})", {"amplifier.standby"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.HalRequests("Power"), Vector{R"(Parameter: "0")"});
         EXPECT_THAT(d.log.All(), HasSubstr("[INFO] Set power status to  false\n"));
       }},
      {"a standby text that does not mean true powers on", {}, R"({"amplifier":{"standby":{"value":"yes"}}})",
       {"amplifier.standby"}, [](DesiredDevice& d) { EXPECT_EQ(d.HalRequests("Power"), Vector{R"(Parameter: "1")"}); }},
      {"a failed power change",
       [](DesiredDevice& d) { d.hal->Fail("Power", grpc::StatusCode::UNAVAILABLE, "micro busy"); },
       R"({"amplifier":{"standby":{"value":true}}})",
       {"amplifier.standby: rpc error: code = Unavailable desc = micro busy"},
       [](DesiredDevice& d) {
         EXPECT_THAT(d.log.All(), HasSubstr("[ERROR] Cannot set power status to false : rpc error: code = Unavailable "
                                            "desc = micro busy\n"));
       }},
      {"one preset more creates the last desired name", [](DesiredDevice& d) { d.ListPresets({"a", "b"}); },
       R"({"devicePreset":{"presets":{"value":["a","new","b"]}}})", {"devicePreset.presets"},
       [](DesiredDevice& d) {
         const auto created =
             d.vault.Requests<presets::PresetCreationParameters>(PresetMethod("CreateDevicePresetAndSave"));
         ASSERT_EQ(created.size(), 1U);
         EXPECT_EQ(created[0].name(), "b");
       }},
      {"one preset fewer deletes the one missing", [](DesiredDevice& d) { d.ListPresets({"a", "b", "c"}); },
       R"({"devicePreset":{"presets":{"value":["a","c"]}}})", {"devicePreset.presets"},
       [](DesiredDevice& d) {
         const auto deleted = d.vault.Requests<presets::Integer>(PresetMethod("DeleteDevicePreset"));
         ASSERT_EQ(deleted.size(), 1U);
         EXPECT_EQ(deleted[0].content(), 2);
       }},
      {"two presets fewer change nothing", [](DesiredDevice& d) { d.ListPresets({"a", "b", "c"}); },
       R"({"devicePreset":{"presets":{"value":["a"]}}})", {},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.vault.CallCount(PresetMethod("DeleteDevicePreset")), 0);
         EXPECT_EQ(d.vault.CallCount(PresetMethod("CreateDevicePresetAndSave")), 0);
       }},
      {"one fewer of a list naming one preset twice", [](DesiredDevice& d) { d.ListPresets({"a", "a"}); },
       R"({"devicePreset":{"presets":{"value":["a"]}}})",
       {"devicePreset.presets: cannot determine which device preset has to be deleted"}, {}},
      {"the preset list unreadable",
       [](DesiredDevice& d) { d.vault.Fail(PresetMethod("GetDevicePresetHeaderList"), grpc::StatusCode::UNAVAILABLE, "down"); },
       R"({"devicePreset":{"presets":{"value":["a"]}}})",
       {"devicePreset.presets: rpc error: code = Unavailable desc = down"},
       [](DesiredDevice& d) {
         EXPECT_THAT(d.log.All(), HasSubstr("[ERROR] Cannot obtain device presets list : rpc error: code = "
                                            "Unavailable desc = down\n"));
       }},
      {"a report interval of 2", {}, R"({"client":{"reportInterval":{"value":2}}})", {"client.reportInterval"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.settings.GetReportInterval(), 2);
         EXPECT_THAT(d.Read("mqtt.json"), HasSubstr(R"("reportinterval":2,)"));
       }},
      {"a report interval as text", {}, R"({"client":{"reportInterval":{"value":"90"}}})", {"client.reportInterval"},
       [](DesiredDevice& d) { EXPECT_EQ(d.settings.GetReportInterval(), 90); }},
      {"a report interval of 0 is refused", {}, R"({"client":{"reportInterval":{"value":0}}})",
       {"client.reportInterval: report interval 0 out of range (allowed 1-2147483647)"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.settings.GetReportInterval(), 60);
         EXPECT_THAT(d.Read("mqtt.json"), HasSubstr(R"("reportinterval":60,)"));
       }},
      {"a report interval beyond 32 bits is refused", {}, R"({"client":{"reportInterval":{"value":4294967297}}})",
       {"client.reportInterval: report interval 4294967297 out of range (allowed 1-2147483647)"},
       [](DesiredDevice& d) { EXPECT_EQ(d.settings.GetReportInterval(), 60); }},
      {"an output configuration equal to the previous report's is not written",
       [](DesiredDevice& d) {
         d.previous = std::vector<StateOutputConfiguration>{{"FR12 full range", 10, 2, "FR12 full range", 10, 1}};
       },
       R"({"outputConfiguration":{"applied":{"value":[{"speaker":"FR12 full range","speakerQuantity":2,"match":"FR12 full range"}]}}})",
       {}, [](DesiredDevice& d) { EXPECT_EQ(d.hal->CallCount("SetOutConfOnChannel"), 0); }},
      {"a changed output configuration is written, and entries lacking a key are passed over",
       [](DesiredDevice& d) {
         d.previous = std::vector<StateOutputConfiguration>{{"FR12 full range", 10, 2, "FR12 full range", 10, 1}};
       },
       R"({"outputConfiguration":{"applied":{"value":[{"speaker":"FR12 full range","speakerQuantity":"1","match":"FR12 full range"},)"
       R"({"speaker":"SB18 subwoofer","match":"SB18 subwoofer"},{"speaker":"SB18 subwoofer","speakerQuantity":1,"match":"SB18 subwoofer"}]}}})",
       {"outputConfiguration.applied"},
       [](DesiredDevice& d) {
         const auto stored = d.HalRequests("SetOutConfOnChannel");
         ASSERT_EQ(stored.size(), 2U);
         EXPECT_THAT(stored[0], HasSubstr(R"(Channel: "CHL001")"));
         EXPECT_THAT(stored[1], HasSubstr(R"(Channel: "CHL003")"));
         EXPECT_EQ(d.HalRequests("ApplyOutputConfigurationOnChannel"), (Vector{R"(Parameter: "1")", R"(Parameter: "3")"}));
         EXPECT_THAT(d.log.All(), HasSubstr("[INFO] Set outputConfiguration on channel 3 to {Speaker:SB18 subwoofer "
                                            "SpeakerGUID:0 SpeakerQuantity:1 Match:SB18 subwoofer MatchGUID:0 "
                                            "MatchQuantity:0}\n"));
       }},
      {"stop while stopped stops again", {}, R"({"player":{"status":{"state":{"value":"stop"}}}})",
       {"player.status.state"},
       [](DesiredDevice& d) { EXPECT_EQ(d.player.fake().CallCount("/tuneplayproto.TuneplayService/Stop"), 1); }},
      {"play while stopped plays", [](DesiredDevice& d) { d.player.Edit([](auto& s) { s.playlist.resize(1); }); },
       R"({"player":{"status":{"state":{"value":"play"}}}})", {"player.status.state"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.player.fake().CallCount("/tuneplayproto.TuneplayService/Play"), 1);
         EXPECT_EQ(d.player.Snapshot().playback, "play");
       }},
      {"play while paused resumes, and a volume beyond 100 is refused",
       [](DesiredDevice& d) {
         d.player.Edit([](auto& s) {
           s.playlist.resize(1);
           s.position = 0;
           s.playback = "pause";
         });
       },
       R"({"player":{"status":{"state":{"value":"play"},"volume":{"value":101},"mode":{"value":"radio"}}}})",
       {"player.status.mode", "player.status.state", "player.status.volume: volume value 101 out of bounds"},
       [](DesiredDevice& d) {
         const auto resumed = d.player.fake().Requests<tuneplayproto::Boolean>("/tuneplayproto.TuneplayService/PauseResume");
         ASSERT_EQ(resumed.size(), 1U);
         EXPECT_FALSE(resumed[0].value());
         EXPECT_EQ(d.player.Snapshot().mode, "Radio");
       }},
      {"pause pauses", [](DesiredDevice& d) {
         d.player.Edit([](auto& s) {
           s.playlist.resize(1);
           s.position = 0;
           s.playback = "play";
         });
       },
       R"({"player":{"status":{"state":{"value":"pause"}}}})", {"player.status.state"},
       [](DesiredDevice& d) { EXPECT_EQ(d.player.Snapshot().playback, "pause"); }},
      {"another state text only reads the state", {}, R"({"player":{"status":{"state":{"value":"dance"}}}})",
       {"player.status.state"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.player.fake().CallCount("/tuneplayproto.TuneplayService/Status"), 1);
         EXPECT_EQ(d.player.fake().CallCount("/tuneplayproto.TuneplayService/Stop"), 0);
       }},
      {"the soft lock through security.json at 0600", {}, R"({"security":{"lock":{"value":1}}})", {"security.lock"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.Read("security.json"), R"({"softLock":true,"softLockPasswordHash":"h","tokens":["t"]})");
         struct stat info{};
         ASSERT_EQ(::stat(d.PathOf("security.json").c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 0777, 0600U);
       }},
      {"the LEDs", {}, R"({"general":{"led":{"value":false}}})", {"general.led"},
       [](DesiredDevice& d) { EXPECT_EQ(d.HalRequests("SetLedStatus"), Vector{R"(Parameter: "0")"}); }},
      {"routing cells: routed 0, muted 1", {}, R"({"routing":{"value":[[true,false],[false,true]]}})", {"routing"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.HalRequests("SetValue"),
                   (Vector{Dsp("MATRIX", 1, "MUTE01", "ON_OFF", "0"), Dsp("MATRIX", 1, "MUTE02", "ON_OFF", "1"),
                           Dsp("MATRIX", 2, "MUTE01", "ON_OFF", "1"), Dsp("MATRIX", 2, "MUTE02", "ON_OFF", "0")}));
         EXPECT_THAT(d.log.All(), HasSubstr("[INFO] Update routing\n"));
       }},
      {"volumes, one entry without channels", {},
       R"({"volumes":[{"value":{"name":"INPUT"}},{"value":{"name":"OUTPUT","channels":[-6,"-3.5"]}}]})",
       {"volumes.INPUT: bad volume format for section 1 (INPUT)", "volumes.OUTPUT"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.HalRequests("SetValue"), (Vector{Dsp("OUTPUT", 1, "VOLUME01", "GAIN", "-6.000000"),
                                                      Dsp("OUTPUT", 2, "VOLUME01", "GAIN", "-3.500000")}));
         EXPECT_THAT(d.log.All(), HasSubstr("[INFO] All volumes set\n"));
       }},
      {"commands: an acknowledgement and an unreadable content", {},
       R"({"commands":{"refresh":null,"reboot":{"parms":"now"}}})",
       {"commands.reboot: cannot parse parameters of command \"reboot\" content"},
       [](DesiredDevice& d) {
         EXPECT_EQ(d.Documents(), Vector{R"({"state": { "reported": { "commands": { "refresh": null } } } })"});
         EXPECT_THAT(d.log.All(), HasSubstr("[INFO] Cloud acknowledged retval to command \"refresh\"\n"));
         EXPECT_THAT(d.log.All(), HasSubstr("[ERROR] Cannot parse parameters of command \"reboot\" content\n"));
       }},
      {"nothing known", {}, R"({"nosuch":{"value":1},"amplifier":{"standby":{}}})", {},
       [](DesiredDevice& d) { EXPECT_EQ(d.hal->CallCount("Power"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesiredDevice device;
    if (c.setup) c.setup(device);
    const ReportErrors errors = device.desired->ApplyRequestedState(c.desired);
    EXPECT_EQ(Outcomes(errors), c.outcomes) << device.log.All();
    if (c.check) c.check(device);
    EXPECT_THAT(device.log.All(), HasSubstr("[INFO] Start applying desired state ...\n"));
  }
}

}  // namespace
}  // namespace cloudlink
