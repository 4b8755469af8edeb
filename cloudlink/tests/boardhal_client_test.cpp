// The amplifier client against simhal, and against a fake hardware daemon for the replies simhal
// never gives.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/format.h"
#include "clients/boardhal_client.h"
#include "config/settings.h"
#include "fakegrpc/fake_server.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace hal = ::serverProtoFiles;

// Waits, bounded, until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  // A thousand checks 10 ms apart limit the wait to about ten seconds, so a condition that never
  // holds fails the test and does not hang it.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more check after the last sleep, so that a condition which came true during it still
  // counts.
  return done();
}

// The cloud link's folder (amplifier.json with `channels` outputs, mqtt.json) and its readers.
struct Device {
  explicit Device(int channels)
      : folder("cloudlink_boardhal"),
        written(folder.Put("amplifier.json", basekit::Format(R"({"out-channels":%d})", channels))),
        settings(log.logger(), folder.PathOf("mqtt.json")),
        readers(log.logger(), folder.Root()) {}

  // The client is handed this object's settings, readers and logger, so the tests declare it after
  // the Device and it is destroyed first. The default reboot path is the board's own; the last
  // test of this file relies on it to see the refusal.
  std::unique_ptr<BoardhalClient> Client(const std::string& address, basekit::Clock* clock = nullptr,
                                         std::string reboot = "/usr/bin/umount-and-reboot.sh") {
    return std::make_unique<BoardhalClient>(
        BoardhalOptions{.address = address, .reboot_program = std::move(reboot), .clock = clock}, settings, readers,
        log.logger());
  }

  // The order of these members matters, as they are built in the order of declaration: the folder
  // has to exist before amplifier.json is put into it, that file is written before the readers are
  // built, and the log comes before the two members that take its logger.
  progtest::TempFolder folder;
  std::string written;
  testing::LogLines log;
  SettingsHandler settings;
  SectionReaders readers;
};

// Gives the request texts in the order of the log. The tests compare the whole list, so a missing,
// extra or reordered call fails just as a wrong field does.
std::vector<std::string> Requests(const simhal::SimHal& hal, std::string_view method) {
  std::vector<std::string> requests;
  for (const auto& call : hal.Calls(method)) requests.push_back(call.request);
  return requests;
}

// Checks each operation from both ends: `act` calls the client and turns the result into text for
// `want`, then the requests simhal logged for one method are compared with `requests`. Other
// methods an operation needs on the way, such as a preset lookup before a write, are left out by
// that filter.
TEST(BoardhalClientTest, OperationsAgainstSimhal) {
  struct Case {
    const char* name;
    std::function<std::string(BoardhalClient&, simhal::SimHal&)> act;  // the typed result, as text
    std::string want;
    std::string method;                  // the calls simhal logged of this method
    std::vector<std::string> requests;
  };
  // The sixteen reads expected of a 4 by 4 matrix, row by row: the channel is the output and the
  // number of the MUTE block is the input. The fifth request is therefore CHL002 with MUTE01.
  const auto routing_points = [] {
    std::vector<std::string> points;
    for (int row = 1; row <= 4; ++row) {
      for (int column = 1; column <= 4; ++column) {
        points.push_back(basekit::Format(R"(Section: "MATRIX" Channel: "CHL%03d" Block: "MUTE0%d" Parameter: "ON_OFF")",
                                         row, column));
      }
    }
    return points;
  }();
  const Case cases[] = {
      {"volumes written with six decimals",
       [](BoardhalClient& c, simhal::SimHal&) { return basekit::Format("%v", c.SetVolumes("INPUT", {-6, 0}).has_value()); },
       "true", "SetValue",
       {R"(Section: "INPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN" Value: "-6.000000")",
        R"(Section: "INPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN" Value: "0.000000")"}},
      {"volumes read back per channel",
       [](BoardhalClient& c, simhal::SimHal&) {
         (void)c.SetVolumes("OUTPUT", {-12.5, -1, 0, 3});
         // The write before it goes out as SetValue, so the GetValue log holds just the four
         // reads. Whole numbers come back without decimals although they were written with six.
         return basekit::Format("%v", c.GetVolumes("OUTPUT"));
       },
       "[-12.5 -1 0 3]", "GetValue",
       {R"(Section: "OUTPUT" Channel: "CHL001" Block: "VOLUME01" Parameter: "GAIN")",
        R"(Section: "OUTPUT" Channel: "CHL002" Block: "VOLUME01" Parameter: "GAIN")",
        R"(Section: "OUTPUT" Channel: "CHL003" Block: "VOLUME01" Parameter: "GAIN")",
        R"(Section: "OUTPUT" Channel: "CHL004" Block: "VOLUME01" Parameter: "GAIN")"}},
      {"output configuration stored with every field",
       [](BoardhalClient& c, simhal::SimHal&) {
         // The caller passes names only, and the client finds the guids among the factory presets:
         // 20 for the speaker and 10 for the match. The impedance 4 belongs to preset 20, as the
         // factory preset case below shows. Match quantity 1 and balancing false are filled in by
         // the client. Channel 3 is written as CHL003.
         return basekit::Format("%v", c.WriteAndApplyOutputConfiguration(3, "SB18 subwoofer", 2, "FR12 full range").has_value());
       },
       "true", "SetOutConfOnChannel",
       {R"(Channel: "CHL003" Preset: "SB18 subwoofer" Qty: "2" Match: "FR12 full range" Matchqty: "1" Matchguid: "10" Guid: "20" Balancing: "false" SpeakerImpedance: "4")"}},
      {"output configuration applied by the plain channel number",
       [](BoardhalClient& c, simhal::SimHal&) {
         (void)c.WriteAndApplyOutputConfiguration(3, "SB18 subwoofer", 2, "FR12 full range");
         // Storing and applying name the channel differently: the first sends CHL003, the second
         // the bare 3 that is expected in the log here.
         auto entries = c.GetOutputConfiguration();
         if (!entries) return entries.error().Text();
         // Channels count from 1 and the list from 0, so channel 3 is entry 2.
         const auto& third = (*entries)[2];
         return basekit::Format("%d %s %d %d %s %d %d", entries->size(), third.speaker, third.speakerGUID,
                                third.speakerQuantity, third.match, third.matchGUID, third.matchQuantity);
       },
       "4 SB18 subwoofer 20 2 FR12 full range 10 1", "ApplyOutputConfigurationOnChannel", {R"(Parameter: "3")"}},
      {"routing reads one mute per point",
       [](BoardhalClient& c, simhal::SimHal&) {
         // ON_OFF switches a mute, so a point is routed when it is off. A fresh simhal has each
         // input routed to the output of the same number, which gives the diagonal of true values.
         auto routing = c.GetRouting();
         return basekit::Format("%v %v", routing.value, routing.ok());
       },
       "[[true false false false] [false true false false] [false false true false] [false false false true]] true",
       "GetValue", routing_points},
      {"protections by module and channel",
       [](BoardhalClient& c, simhal::SimHal& hal) {
         // The index counts from 0, so 2 marks the third channel. In the requests the first
         // parameter stays 0 for all four channels and the second runs from 0 to 3.
         hal.SetChannelState(2, 80, true);
         auto protections = c.GetChannelProtections();
         return basekit::Format("%v %v", protections.value, protections.ok());
       },
       "[false false true false] true", "GetChannelProtection",
       {R"(Parameter1: "0" Parameter2: "0")", R"(Parameter1: "0" Parameter2: "1")", R"(Parameter1: "0" Parameter2: "2")",
        R"(Parameter1: "0" Parameter2: "3")"}},
      {"temperatures",
       [](BoardhalClient& c, simhal::SimHal& hal) {
         // Index 3 is the last channel, which gets 70; the other three values are what simhal
         // starts with.
         hal.SetChannelState(3, 70, false);
         return basekit::Format("%v", c.GetChannelTemperatures().value);
       },
       "[35 36 37 70]", "GetChannelTemperature",
       {R"(Parameter1: "0" Parameter2: "0")", R"(Parameter1: "0" Parameter2: "1")", R"(Parameter1: "0" Parameter2: "2")",
        R"(Parameter1: "0" Parameter2: "3")"}},
      {"power",
       [](BoardhalClient& c, simhal::SimHal&) {
         (void)c.SetPower(false);
         // Despite its name, `off` holds the power state read after switching off, so false is the
         // right answer. The fallback is the opposite of the expected value, here and in the AES
         // and LED cases, so that a failed read cannot pass for a correct one.
         const bool off = c.GetPower().value_or(true);
         (void)c.SetPower(true);
         return basekit::Format("%v %v", off, c.GetPower().value_or(false));
       },
       "false true", "Power", {R"(Parameter: "0")", R"(Parameter: "1")"}},
      {"AES",
       [](BoardhalClient& c, simhal::SimHal&) {
         (void)c.SetAES(true);
         return basekit::Format("%v", c.GetAES().value_or(false));
       },
       "true", "SetAES", {R"(Parameter: "1")"}},
      {"LED",
       [](BoardhalClient& c, simhal::SimHal&) {
         (void)c.SetLedStatus(false);
         return basekit::Format("%v", c.GetLedStatus().value_or(true));
       },
       "false", "SetLedStatus", {R"(Parameter: "0")"}},
      {"factory presets with quantity and impedance",
       [](BoardhalClient& c, simhal::SimHal&) {
         std::string text;
         // A failed call gives an empty list and so an empty text, which does not match. Each
         // preset costs one CalculateImpedance request carrying its guid, in the order of the
         // list.
         for (const auto& p : c.GetFactoryPresets().value_or(std::vector<StateFactoryPreset>{})) {
           text += basekit::Format("[%s %d %d %d]", p.name, p.guid, p.maxQuantity, p.impedance);
         }
         return text;
       },
       "[FR12 full range 10 4 8][SB18 subwoofer 20 2 4][FR12 stage 1000 4 8]", "CalculateImpedance",
       {R"(Parameter: "10")", R"(Parameter: "20")", R"(Parameter: "1000")"}},
      {"volume sections and their channels",
       [](BoardhalClient& c, simhal::SimHal&) {
         // Both calls ask for the scheme, hence the two empty requests expected: the second does
         // not reuse what the first one fetched. The section name is accepted in lower case.
         auto specs = c.GetVolumeSpecs();
         auto output = c.GetChannelsPerSection("output");
         return basekit::Format("%v %d %d %v %d %v", specs.Sections, specs.Min, specs.Max, specs.Step, output.value,
                                output.ok());
       },
       "[INPATCH INPUT OUTPUT] -80 12 0.5 4 true", "GetScheme", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own simhal, so neither changed values nor logged calls carry over from
    // the case before.
    auto hal = simhal::SimHal::Start({});
    ASSERT_TRUE(hal) << hal.error().Text();
    Device device(4);
    auto client = device.Client((*hal)->Address());
    EXPECT_EQ(c.act(*client, **hal), c.want);
    EXPECT_EQ(Requests(**hal, c.method), c.requests);
  }
}

// A fake hardware daemon that answers `result` to the given method of DeviceFunctions.
hal::GenericResponse Result(std::string text) {
  // Numbers and flags travel as text in this field, which is what lets the cases below answer
  // "yes" or "abc" where a number belongs.
  hal::GenericResponse reply;
  reply.set_result(std::move(text));
  return reply;
}

// Full gRPC method names have the form /package.Service/Method. These are the parts up to the
// method, and Method() appends the rest, for example /serverProtoFiles.DeviceFunctions/GetPower.
constexpr const char* kDevice = "/serverProtoFiles.DeviceFunctions/";
constexpr const char* kDsp = "/serverProtoFiles.DspFunctions/";

std::string Method(const char* service, const char* name) { return std::string(service) + name; }

// Takes a list of pairs and not a map, so that order and repeated names reach the client
// unchanged. The test with two presets named alike depends on both.
hal::PresetMetadataList Presets(std::vector<std::pair<std::string, int>> presets) {
  hal::PresetMetadataList list;
  for (const auto& [name, guid] : presets) {
    auto* header = list.add_data()->mutable_header();
    header->set_name(name);
    header->set_guid(guid);
  }
  return list;
}

// Each case arranges the daemon's answers, runs one operation and compares its result as text. It
// then compares all error lines logged, so a case also fixes whether a bad reply is reported, and
// how often.
TEST(BoardhalClientTest, RepliesSimhalNeverGives) {
  struct Case {
    const char* name;
    std::function<void(fakegrpc::FakeServer&)> arrange;
    std::function<std::string(BoardhalClient&)> act;
    std::string want;
    std::string logged;  // "" for no line
  };
  // Captures the three pointers by value, since the function it returns runs long after this call
  // has ended. They point to string literals, which live as long as the program.
  const auto reply = [](const char* service, const char* method, const char* text) {
    return [=](fakegrpc::FakeServer& fake) { fake.Reply(Method(service, method), Result(text)); };
  };
  // Works for a result of whatever type Format can print. The prefix keeps an error apart from a
  // value that happens to read the same.
  const auto result_text = [](auto result) {
    return result ? basekit::Format("%v", *result) : "error: " + result.error().Text();
  };
  // A Result<void> has no value to print, so success needs a word of its own.
  const auto done_text = [](const basekit::Result<void>& done) {
    return done ? std::string("done") : "error: " + done.error().Text();
  };
  // The first cases fix three ways of reading a flag. Power is parsed as a truth value, so TRUE is
  // taken and yes is an error that is returned but not logged. AES is parsed as a whole number, so
  // 2 is true and abc is an error that is also logged. The LED counts as on for an empty text and
  // as off for 0.
  const Case cases[] = {
      {"power TRUE", reply(kDevice, "GetPower", "TRUE"), [&](BoardhalClient& c) { return result_text(c.GetPower()); },
       "true", ""},
      {"power yes", reply(kDevice, "GetPower", "yes"), [&](BoardhalClient& c) { return result_text(c.GetPower()); },
       R"(error: strconv.ParseBool: parsing "yes": invalid syntax)", ""},
      {"power call fails",
       [](fakegrpc::FakeServer& fake) { fake.Fail(Method(kDevice, "GetPower"), grpc::StatusCode::UNAVAILABLE, "down"); },
       [&](BoardhalClient& c) { return result_text(c.GetPower()); },
       "error: rpc error: code = Unavailable desc = down",
       "[ERROR] Cannot get power state : rpc error: code = Unavailable desc = down\n"},
      {"AES abc", reply(kDevice, "GetAes", "abc"), [&](BoardhalClient& c) { return result_text(c.GetAES()); },
       R"(error: strconv.Atoi: parsing "abc": invalid syntax)",
       "[ERROR] Cannot parse abc into int : strconv.Atoi: parsing \"abc\": invalid syntax\n"},
      {"AES 2", reply(kDevice, "GetAes", "2"), [&](BoardhalClient& c) { return result_text(c.GetAES()); }, "true", ""},
      {"LED empty text", reply(kDevice, "GetLedStatus", ""), [&](BoardhalClient& c) { return result_text(c.GetLedStatus()); },
       "true", ""},
      {"LED 0", reply(kDevice, "GetLedStatus", "0"), [&](BoardhalClient& c) { return result_text(c.GetLedStatus()); },
       "false", ""},
      {"threshold not a number", reply(kDevice, "GetTemperatureThreshold", "hot"),
       [&](BoardhalClient& c) { return result_text(c.GetTemperatureThreshold()); },
       R"(error: strconv.Atoi: parsing "hot": invalid syntax)",
       "[ERROR] Cannot cast temperature threshold into a number : strconv.Atoi: parsing \"hot\": invalid syntax\n"},
      {"protection fails at the third channel",
       [](fakegrpc::FakeServer& fake) {
         // The queued answers are used up in order, one per channel. The list still has twelve
         // entries: true for "1", false for "x", and false from the failed third channel on. The
         // caller gets this partial list together with the error.
         const std::string method = Method(kDevice, "GetChannelProtection");
         fake.ReplyOnce(method, Result("1"));
         fake.ReplyOnce(method, Result("x"));  // no number: not in protection
         fake.FailOnce(method, grpc::StatusCode::UNAVAILABLE, "down");
       },
       [](BoardhalClient& c) {
         auto protections = c.GetChannelProtections();
         // The fallback to an empty Error makes the text end after the list if no error was
         // reported, and the comparison then fails.
         return basekit::Format("%v %v", protections.value, protections.error.value_or(basekit::Error()).Text());
       },
       "[true false false false false false false false false false false false] rpc error: code = Unavailable desc = down",
       "[ERROR] Cannot get channel protection : rpc error: code = Unavailable desc = down\n"},
      {"an unknown speaker",
       [](fakegrpc::FakeServer& fake) {
         // Listing the presets also asks for the quantity and impedance of each. Proper numbers
         // are arranged for both, because a reply that is no number would add its own line to the
         // single error expected.
         fake.Reply(Method(kDsp, "ListFactoryPresetMetadata"), Presets({{"Same", 1}}));
         fake.Reply(Method(kDsp, "CalculateMaxQuantity"), Result("2"));
         fake.Reply(Method(kDsp, "CalculateImpedance"), Result("8"));
       },
       [&](BoardhalClient& c) { return done_text(c.WriteAndApplyOutputConfiguration(1, "Nope", 1, "Same")); },
       "error: cannot find preset with name Nope", "[ERROR] Cannot find preset with name Nope\n"},
      {"an unknown match",
       [](fakegrpc::FakeServer& fake) {
         // The speaker is found this time, so the error can only come from the lookup of the
         // match, which fails in the same way.
         fake.Reply(Method(kDsp, "ListFactoryPresetMetadata"), Presets({{"Same", 1}}));
         fake.Reply(Method(kDsp, "CalculateMaxQuantity"), Result("2"));
         fake.Reply(Method(kDsp, "CalculateImpedance"), Result("8"));
       },
       [&](BoardhalClient& c) { return done_text(c.WriteAndApplyOutputConfiguration(1, "Same", 1, "Gone")); },
       "error: cannot find preset with name Gone", "[ERROR] Cannot find preset with name Gone\n"},
      {"quantity and impedance unknown",
       [](fakegrpc::FakeServer& fake) {
         // Neither failure drops the preset from the list. The quantity falls back to 0 and the
         // impedance to 4, and each failure leaves one line naming the preset.
         fake.Reply(Method(kDsp, "ListFactoryPresetMetadata"), Presets({{"P", 7}}));
         fake.Fail(Method(kDsp, "CalculateMaxQuantity"), grpc::StatusCode::UNKNOWN, "no preset");
         fake.Reply(Method(kDsp, "CalculateImpedance"), Result("abc"));
       },
       [](BoardhalClient& c) {
         auto presets = c.GetFactoryPresets();
         // Guards the index below, and gives a missing or longer list a text of its own.
         if (!presets || presets->size() != 1) return std::string("no list");
         return basekit::Format("%d %d", (*presets)[0].maxQuantity, (*presets)[0].impedance);
       },
       "0 4",
       "[ERROR] Cannot compute max quantity for preset P : rpc error: code = Unknown desc = no preset\n"
       "[ERROR] Cannot cast impedance (abc) for preset P into int : strconv.Atoi: parsing \"abc\": invalid syntax\n"},
      {"a scheme without the section",
       reply(kDsp, "GetScheme", R"({"structure":{"INPUT":{"CHL001":{"VOLUME01":{}}}}})"),
       [](BoardhalClient& c) {
         // The name is looked up in upper case, as the logged OUTPUT shows. A section that is
         // missing is logged, yet the result is 12, the number of channels this table's Device
         // has, and counts as a success.
         auto count = c.GetChannelsPerSection("output");
         return basekit::Format("%d %v", count.value, count.ok());
       },
       "12 true", "[ERROR] Cannot parse section OUTPUT : \n"},
      {"a section without channels", reply(kDsp, "GetScheme", R"({"structure":{"OUTPUT":{"NAME":"x"}}})"),
       [](BoardhalClient& c) {
         // Unlike the missing section above, this one exists but its only key is no channel, so
         // the count is 0. The value is again 12, but this time the error is returned with it.
         auto count = c.GetChannelsPerSection("OUTPUT");
         return basekit::Format("%d %s", count.value, count.error.value_or(basekit::Error()).Text());
       },
       "12 0 is not a valid number of channels", "[ERROR] 0 is not a valid number of channels\n"},
      {"volume sections of a scheme", reply(kDsp, "GetScheme", R"({"structure":{"OUTPUT":{"CHL001":{"VOLUME01":{}}},"INPUT":{"CHL001":{"MUTE01":{}}}}})"),
       [](BoardhalClient& c) { return basekit::Format("%v", c.GetVolumeSections().value_or(std::vector<std::string>{"none"})); },
       "[OUTPUT]", ""},
      {"a volume that is no number",
       [](fakegrpc::FakeServer& fake) {
         // The number of volumes follows the scheme, so two are read here although the Device has
         // twelve channels. The channels need no VOLUME01 block in the scheme for that.
         fake.Reply(Method(kDsp, "GetScheme"), Result(R"({"structure":{"INPUT":{"CHL001":{},"CHL002":{}}}})"));
         fake.ReplyOnce(Method(kDsp, "GetValue"), Result("loud"));
         // The bad first reply becomes 0 and does not stop the reading, so the second channel
         // keeps its -3.5.
         fake.ReplyOnce(Method(kDsp, "GetValue"), Result("-3.5"));
       },
       [](BoardhalClient& c) { return basekit::Format("%v", c.GetVolumes("INPUT")); }, "[0 -3.5]",
       "[ERROR] Cannot cast volume \"loud\" into int for section INPUT and channel 1 : strconv.ParseFloat: parsing "
       "\"loud\": invalid syntax\n"},
      {"output configuration of more entries than channels",
       [](fakegrpc::FakeServer& fake) {
         hal::OutConf conf;
         // Fourteen entries for twelve channels: the last two are cut off, and no error is logged
         // for them.
         for (int i = 0; i < 14; ++i) {
           auto* entry = conf.add_conf();
           entry->set_preset("P");
           // A guid that is no number becomes 0 without a log line, while the entries after it
           // keep their 7.
           entry->set_guid(i == 0 ? "x" : "7");
           entry->set_qty("2");
         }
         fake.Reply(Method(kDsp, "GetOutputConfiguration"), conf);
       },
       [](BoardhalClient& c) {
         auto entries = c.GetOutputConfiguration().value_or(std::vector<StateOutputConfiguration>{});
         // at() throws if the call failed and the list is empty, so the test fails there and does
         // not read past the end.
         return basekit::Format("%d %d %d", entries.size(), entries.at(0).speakerGUID, entries.at(1).speakerGUID);
       },
       "12 0 7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakegrpc::FakeServer fake;
    // The answers have to be in place before the client exists, because it opens its autosend
    // stream by itself once it is created.
    c.arrange(fake);
    Device device(12);
    auto client = device.Client(fake.Address());
    EXPECT_EQ(c.act(*client), c.want);
    std::string errors;
    // Only error lines are collected, so lines of other levels do not disturb the comparison. Each
    // line brings its own line break, and an empty `logged` means that no error line may appear.
    for (const auto& line : device.log.Lines()) {
      if (line.starts_with("[ERROR]")) errors += line;
    }
    EXPECT_EQ(errors, c.logged);
  }
}

// Two presets share the name with guids 1 and 2. Both the speaker and the match have to resolve to
// 2, the one later in the list.
TEST(BoardhalClientTest, TheLaterOfTwoPresetsNamedAlikeIsStored) {
  fakegrpc::FakeServer fake;
  fake.Reply(Method(kDsp, "ListFactoryPresetMetadata"), Presets({{"Same", 1}, {"Other", 5}, {"Same", 2}}));
  fake.Reply(Method(kDsp, "CalculateImpedance"), Result("16"));
  Device device(12);
  auto client = device.Client(fake.Address());
  // Channel 12 is the highest of this Device. It shows that the number is padded to three digits,
  // CHL012, and not just prefixed with zeros.
  ASSERT_TRUE(client->WriteAndApplyOutputConfiguration(12, "Same", 3, "Same"));
  const auto stored = fake.Requests<hal::OutConfMessage>(Method(kDsp, "SetOutConfOnChannel"));
  // The count is asserted first because the lines below index into the list.
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].channel(), "CHL012");
  EXPECT_EQ(stored[0].guid(), "2");
  EXPECT_EQ(stored[0].matchguid(), "2");
  EXPECT_EQ(stored[0].speakerimpedance(), "16");
  const auto applied = fake.Requests<hal::SingleParameterRequest>(Method(kDsp, "ApplyOutputConfigurationOnChannel"));
  ASSERT_EQ(applied.size(), 1U);
  EXPECT_EQ(applied[0].parameter(), "12");
}

// A point whose read fails is reported as routed, and the call as a whole still succeeds. The
// fault covers one GetValue only, so the SetDSPValue calls go through and the fifteen later reads
// give the real state.
TEST(BoardhalClientTest, RoutingPointsThatCannotBeReadCountAsRouted) {
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  (*hal)->Fail("GetValue", grpc::StatusCode::UNAVAILABLE, "dsp busy", 1);  // the first point, CHL001 MUTE01
  Device device(4);
  auto client = device.Client((*hal)->Address());
  // Route input 3 to output 2 as well, and unroute input 1 from output 1 (the failing point).
  ASSERT_TRUE(client->SetDSPValue("MATRIX", "CHL002", "MUTE03", "ON_OFF", "0"));
  // Writing 1 mutes the point. Without this write it would be routed anyway, and the expected true
  // could not be told apart from an ordinary read.
  ASSERT_TRUE(client->SetDSPValue("MATRIX", "CHL001", "MUTE01", "ON_OFF", "1"));
  auto routing = client->GetRouting();
  EXPECT_TRUE(routing.ok());
  EXPECT_EQ(routing.value, (std::vector<std::vector<bool>>{
                               {true, false, false, false},  // read as routed, though muted: it failed
                               {false, true, true, false},
                               {false, false, true, false},
                               {false, false, false, true}}));
}

// GetSignal gives two rows, inputs first and outputs second, with 1 for each channel that has
// signal. Output CHL003 is therefore [1][2].
TEST(BoardhalClientTest, AutosendLevelsAboveMinus80AreSignal) {
  auto hal = simhal::SimHal::Start({.autosend_interval = 20ms});
  ASSERT_TRUE(hal) << hal.error().Text();
  Device device(4);
  auto client = device.Client((*hal)->Address());
  // Another program asks the daemon for the meter; the cloud link only listens.
  auto dsp = hal::DspFunctions::NewStub(grpc::CreateChannel((*hal)->Address(), grpc::InsecureChannelCredentials()));
  hal::DoubleParameterRequest start;
  start.set_parameter1("CHL003");
  start.set_parameter2("output");
  grpc::ClientContext context;
  hal::GenericResponse ignored;
  ASSERT_TRUE(dsp->StartAutosendData(&context, start, &ignored).ok());

  (*hal)->SetMeterLevel("output", "CHL003", -79.6F);
  // The reading arrives on the stream some time later, hence the wait. Both -79.6 here and -80.4
  // below would round to -80, so the two different answers also show that the level is compared
  // unrounded.
  EXPECT_TRUE(Eventually([&] { return client->GetSignal()[1][2] == 1; }));
  EXPECT_EQ(client->GetSignal(), (std::vector<std::vector<std::int64_t>>{{0, 0, 0, 0}, {0, 0, 1, 0}}));
  (*hal)->SetMeterLevel("output", "CHL003", -80.4F);
  EXPECT_TRUE(Eventually([&] { return client->GetSignal()[1][2] == 0; }));
}

hal::AutosendData Reading(const char* table, const char* channel, float value) {
  hal::AutosendData data;
  data.set_table(table);
  data.set_channel(channel);
  data.set_value(value);
  return data;
}

TEST(BoardhalClientTest, AutosendChannelsAreReadFromAllThreeDigits) {
  fakegrpc::FakeServer fake;
  const std::string stream = Method(kDsp, "GetAutosendData");
  Device device(12);
  auto client = device.Client(fake.Address());
  // The stream has to be open before anything is pushed, or the readings could be sent before the
  // client listens.
  ASSERT_TRUE(fake.WaitForStreams(stream, 1));
  // The table name is matched in any case, and CHL010 and CHL012 land at index 9 and 11. The
  // limiter table, the numbers 0 and 13, which lie outside 1 to 12, and the letters abc leave no
  // mark in either row.
  for (const auto& reading : {Reading("OUTPUT", "CHL010", -10), Reading("output", "CHL012", -3), Reading("Input", "CHL001", 0),
                              Reading("input", "CH1", 0), Reading("limiter", "CHL002", 0), Reading("input", "CHL013", 0),
                              Reading("input", "CHL000", 0), Reading("input", "CHLabc", 0)}) {
    fake.Push(stream, reading);
  }
  fake.Push(stream, Reading("input", "CHL012", -1));  // the last one, so the others were seen before it
  ASSERT_TRUE(Eventually([&] { return client->GetSignal()[0][11] == 1; }));
  EXPECT_EQ(client->GetSignal(), (std::vector<std::vector<std::int64_t>>{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                                                          {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}}));
}

TEST(BoardhalClientTest, AnEndedStreamReopensAtOnceAndAFailedOpenWaits) {
  // Declared before the client, so that it outlives the waits the client does on it.
  basekit::ManualClock clock;
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  Device device(4);
  auto client = device.Client((*hal)->Address(), &clock);
  // Without an open stream there would be nothing for the next step to end.
  ASSERT_TRUE((*hal)->WaitForStreams("GetAutosendData", 1));
  // Time stands still: an end of stream is followed by a new open all the same.
  (*hal)->EndStreams("GetAutosendData");
  // The first open and the reopen make two calls, although the clock has not moved.
  ASSERT_TRUE((*hal)->WaitForCalls("GetAutosendData", 2));
  ASSERT_TRUE((*hal)->WaitForStreams("GetAutosendData", 1));

  // Opens that fail wait a second of the clock each: no tight loop while the daemon refuses.
  (*hal)->Fail("GetAutosendData", grpc::StatusCode::UNAVAILABLE, "starting");
  (*hal)->EndStreams("GetAutosendData");
  ASSERT_TRUE((*hal)->WaitForCalls("GetAutosendData", 3));
  // The clock may only move once the client sleeps on it. Advanced earlier, the time would pass
  // before the wait began, and the wait would then last longer than the steps below allow for.
  clock.WaitForSleepers(1);
  EXPECT_EQ((*hal)->CallCount("GetAutosendData"), 3);
  // The two steps frame the wait: after 999 ms there is still no new call, and the last
  // millisecond brings the fourth.
  clock.Advance(999ms);
  EXPECT_EQ((*hal)->CallCount("GetAutosendData"), 3);
  clock.Advance(1ms);
  ASSERT_TRUE((*hal)->WaitForCalls("GetAutosendData", 4));
  clock.WaitForSleepers(1);
  EXPECT_EQ((*hal)->CallCount("GetAutosendData"), 4);

  (*hal)->ClearFaults();
  // The client is still in the wait that followed the fourth call, so clearing the fault alone
  // opens nothing until this second has passed.
  clock.Advance(1s);
  ASSERT_TRUE((*hal)->WaitForStreams("GetAutosendData", 1));
  client->StopAutosend();
}

// A reboot program that records mqtt.json as it found it, and ends with `status`.
std::string RebootStandin(const progtest::TempFolder& folder, int status) {
  // The copy named `ran` holds the settings file as it was when the program started, which is how
  // the test sees what was written before. The script is made executable below because it is
  // started as a program.
  const std::string path = folder.Put(
      "umount-and-reboot.sh",
      basekit::Format("#!/bin/sh\ncat %s > %s\nexit %d\n", folder.PathOf("mqtt.json"), folder.PathOf("ran"), status));
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(BoardhalClientTest, RebootSetsTheFlagFirstAndClearsItWhenNoRebootFollows) {
  struct Case {
    const char* name;
    int status;          // of the stand-in; -1: no program at all
    bool ok;
    const char* error;   // the start of the error text
  };
  // Only the start of the error is compared, since the text for a missing program goes on with
  // more than the fixed part.
  const Case cases[] = {
      {"the program runs", 0, true, ""},
      {"the program fails", 3, false, "exit status 3"},
      {"no program", -1, false, "fork/exec "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakegrpc::FakeServer fake;
    Device device(4);
    const std::string program =
        c.status >= 0 ? RebootStandin(device.folder, c.status) : device.folder.PathOf("missing-reboot.sh");
    auto client = device.Client(fake.Address(), nullptr, program);
    auto rebooted = client->RebootDevice();
    EXPECT_EQ(rebooted.has_value(), c.ok);
    if (!rebooted) {
      EXPECT_THAT(rebooted.error().Text(), ::testing::StartsWith(c.error));
      EXPECT_THAT(device.log.All(), HasSubstr("[ERROR] Cannot reboot device : " + rebooted.error().Text()));
    }
    // Without a program nothing writes `ran`, so there is no copy to look at.
    if (c.status >= 0) {
      EXPECT_THAT(device.folder.Read("ran"), HasSubstr(R"("reboot-in-progress":true)"));  // set before it ran
    }
    // The flag stays set after a successful start, because the reboot is then under way, and is
    // taken back otherwise. The next check wants the same of the file, so memory and disk have to
    // agree.
    EXPECT_EQ(device.settings.GetRebootInProgress(), c.ok);
    EXPECT_THAT(device.folder.Read("mqtt.json"), HasSubstr(c.ok ? R"("reboot-in-progress":true)" : R"("reboot-in-progress":false)"));
  }
}

// Leaves the reboot program at its default. The refusal counts as a failed reboot like any other,
// so the flag does not stay set.
TEST(BoardhalClientTest, TheBoardsRebootProgramIsRefusedUnderTest) {
  fakegrpc::FakeServer fake;
  Device device(4);
  auto client = device.Client(fake.Address());
  auto rebooted = client->RebootDevice();
  ASSERT_FALSE(rebooted);
  EXPECT_THAT(rebooted.error().Text(), HasSubstr("refusing to run /usr/bin/umount-and-reboot.sh"));
  EXPECT_FALSE(device.settings.GetRebootInProgress());
}

}  // namespace
}  // namespace cloudlink
