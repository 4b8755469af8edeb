// The shadow document's text, its decoding, and the comparisons of the state report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "basekit/clock.h"
#include "shadow/accepted.h"
#include "shadow/compare.h"
#include "shadow/document.h"
#include "support.h"

namespace cloudlink {
namespace {

using ::testing::HasSubstr;

DeviceData SmallDevice() {
  DeviceData d;
  d.amplifier = {.serial = "S<1>", .hostname = "amp\"1", .model = "X&Y", .standby = {true, 100},
                 .signal = std::vector<std::vector<std::int64_t>>{{1, 0}, {0, 1}}};
  d.bluetooth = {.alias = "bt", .power = true};
  d.devicePreset = {.lastApplied = "p", .presets = {std::vector<std::string>{}, 100}};
  d.dsp = {"1.0", "2026-01-02"};
  d.ethernet = {"02:00:00:00:00:03", "192.168.1.50", "255.255.255.0", "dhcp"};
  d.micro = {"2.0", ""};
  d.client = {.reportInterval = {60, 100}, .reportIntervalMin = 10, .reportIntervalMax = 3600, .heartbeatInterval = 30};
  d.outputConfiguration.applied.value = std::vector<StateOutputConfiguration>{{"S", 10, 2, "M", 20, 1}};
  d.outputConfiguration.applied.retval = 100;
  d.outputConfiguration.presets =
      std::vector<StateFactoryPreset>{{.name = "P", .guid = 10, .maxQuantity = 4, .impedance = 8}};
  d.player.status = {.mode = {"Usb", 100}, .current = "t", .currentLength = 200, .state = {"play", 100},
                     .playlist = 3, .volume = {50, 100}, .seek = {7, 100}};
  d.security = {.lock = {false, 100}};
  d.wifi = {.power = false, .mode = "client"};
  d.os = {"1.2.3", "1.2.4", true};
  d.general = {.temperatureThreshold = 85, .temperatures = std::nullopt, .protections = std::vector<bool>{false, true},
               .led = {true, -300}};
  d.routing = {std::vector<std::vector<bool>>{{true, false}, {false, true}}, 100};
  d.volumeSpecs = {-80, 12, 0.5};
  d.volumes = std::vector<WritableVolumeSection>{
      {{"INPUT", std::vector<double>{-6, 0.1, 1e-7, -80.25, 1e21}, std::vector<std::string>{"in 1"}}, 100}};
  return d;
}

constexpr std::string_view kSmallDeviceText =
    R"({"amplifier":{"serial":"S\u003c1\u003e","hostname":"amp\"1","model":"X\u0026Y","standby":{"value":true,"retval":100},"signal":[[1,0],[0,1]]},)"
    R"("bluetooth":{"alias":"bt","power":true},)"
    R"("devicePreset":{"lastApplied":"p","presets":{"value":[],"retval":100}},)"
    R"("dsp":{"onboardVersion":"1.0","programmingDate":"2026-01-02"},)"
    R"("ethernet":{"mac":"02:00:00:00:00:03","ip":"192.168.1.50","netmask":"255.255.255.0","method":"dhcp"},)"
    R"("micro":{"onboardVersion":"2.0","programmingDate":""},)"
    R"("client":{"reportInterval":{"value":60,"retval":100},"reportIntervalMin":10,"reportIntervalMax":3600,"heartbeatInterval":30},)"
    R"("outputConfiguration":{"applied":{"value":[{"speaker":"S","speakerGUID":10,"speakerQuantity":2,"match":"M","matchGUID":20,"matchQuantity":1}],"retval":100},"presets":[[10,"P",8,4]]},)"
    R"("player":{"status":{"mode":{"value":"Usb","retval":100},"current":"t","currentLength":200,"state":{"value":"play","retval":100},"playlist":3,"volume":{"value":50,"retval":100},"seek":{"value":7,"retval":100}}},)"
    R"("security":{"lock":{"value":false,"retval":100}},)"
    R"("wifi":{"power":false,"mode":"client","mac":"","ip":"","netmask":"","apName":""},)"
    R"("os":{"version":"1.2.3","available":"1.2.4","availableDownloaded":true},)"
    R"("general":{"temperatureThreshold":85,"temperatures":null,"protections":[false,true],"led":{"value":true,"retval":-300}},)"
    R"("routing":{"value":[[true,false],[false,true]],"retval":100},)"
    R"("volumeSpecs":{"min":-80,"max":12,"step":0.5},)"
    R"("volumes":[{"value":{"name":"INPUT","channels":[-6,0.1,1e-7,-80.25,1e+21],"labels":["in 1"]},"retval":100}]})";

TEST(ShadowDocumentTest, ADeviceIsWrittenWithEveryKeyInOrder) {
  testing::LogLines log;
  EXPECT_EQ(Marshal(SmallDevice(), log.logger()), kSmallDeviceText);
  EXPECT_EQ(log.All(), "");
}

TEST(ShadowDocumentTest, ListsNeverObtainedAreNullAndListsMadeEmptyAreBrackets) {
  testing::LogLines log;
  DeviceData none;
  auto text = Marshal(none, log.logger());
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr(R"("signal":null})"));
  EXPECT_THAT(*text, HasSubstr(R"("presets":{"value":null,"retval":0})"));
  EXPECT_THAT(*text, HasSubstr(R"("routing":{"value":null,"retval":0})"));
  EXPECT_THAT(*text, HasSubstr(R"("volumeSpecs":{"min":0,"max":0,"step":0},"volumes":null})"));

  DeviceData no_volume_sections;
  no_volume_sections.volumes.emplace();
  no_volume_sections.general.temperatures.emplace();
  text = Marshal(no_volume_sections, log.logger());
  ASSERT_TRUE(text);
  EXPECT_THAT(*text, HasSubstr(R"("temperatures":[],)"));
  EXPECT_THAT(*text, HasSubstr(R"("volumes":[]})"));
}

TEST(ShadowDocumentTest, AValueJsonCannotCarryIsLoggedAndReturned) {
  testing::LogLines log;
  DeviceData data;
  data.volumes = std::vector<WritableVolumeSection>{{{"OUTPUT", std::vector<double>{std::nan("")}, {}}, 100}};
  auto text = Marshal(data, log.logger());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Text(), "json: unsupported value: NaN");
  State state;
  state.reported = data;
  EXPECT_FALSE(Marshal(state, log.logger()));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "[ERROR] Cannot marshal DeviceData into JSON : json: unsupported value: NaN\n",
                             "[ERROR] Cannot marshal State into JSON : json: unsupported value: NaN\n"}));

  std::map<std::string, nlohmann::json> object{{"gain", std::numeric_limits<double>::infinity()}};
  EXPECT_FALSE(MarshalGeneric(object, log.logger()));
  EXPECT_EQ(log.Lines().back(), "[ERROR] Cannot marshal object : json: unsupported value: +Inf\n");
}

TEST(ShadowDocumentTest, AStateReadsBackWhatItWrote) {
  testing::LogLines log;
  State written;
  written.reported = SmallDevice();
  auto text = Marshal(written, log.logger());
  ASSERT_TRUE(text);
  State read;
  ASSERT_TRUE(FromJSON(*text, read, log.logger()));
  EXPECT_EQ(read, written);
}

TEST(ShadowDocumentTest, FromJsonKeepsAWronglyTypedFieldAndDecodesTheOthers) {
  testing::LogLines log;
  State state;
  state.desired.amplifier.serial = "keep";
  state.desired.general.temperatureThreshold = 1;
  auto decoded = FromJSON(
      R"({"DESIRED":{"amplifier":{"serial":5,"Model":"m"},"general":{"temperatureThreshold":70},)"
      R"("outputConfiguration":{"presets":[[20,"Q",4,2]]},"volumes":[{"value":{"name":"OUTPUT","channels":[1.5]}}]}})",
      state, log.logger());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Text(), "json: cannot unmarshal number into field serial of type string");
  EXPECT_EQ(state.desired.amplifier.serial, "keep");
  EXPECT_EQ(state.desired.amplifier.model, "m");
  EXPECT_EQ(state.desired.general.temperatureThreshold, 70);
  EXPECT_EQ(state.desired.outputConfiguration.presets,
            (std::vector<StateFactoryPreset>{{.name = "Q", .guid = 20, .maxQuantity = 2, .impedance = 4}}));
  ASSERT_TRUE(state.desired.volumes);
  EXPECT_EQ(Items((*state.desired.volumes)[0].value.channels), std::vector<double>{1.5});
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "[ERROR] Cannot unmarshal into State : json: cannot unmarshal number into field serial "
                             "of type string\n"});
}

TEST(ShadowDocumentTest, FromJsonOfTextThatIsNotJsonChangesNothing) {
  testing::LogLines log;
  State state;
  state.reported = SmallDevice();
  const State before = state;
  auto decoded = FromJSON(R"({"reported":{"amplifier":{"serial":"new")", state, log.logger());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(state, before);
  ASSERT_EQ(log.Lines().size(), 1U);
  EXPECT_THAT(log.Lines()[0], HasSubstr("[ERROR] Cannot unmarshal into State : json: parse error"));
}

TEST(ShadowDocumentTest, CommandsGenericObjectsAndTimestamps) {
  EXPECT_EQ(Marshal(CommandContent{}), R"({"parms":[],"retval":0})");
  EXPECT_EQ(Marshal(CommandContent{{"a", "<b>"}, -400}), R"({"parms":["a","\u003cb\u003e"],"retval":-400})");

  testing::LogLines log;
  std::map<std::string, nlohmann::json> object{{"state", nlohmann::json::parse(R"({"b":1,"a":[1.5,null,"&"]})")},
                                               {"alpha", "x"}};
  EXPECT_EQ(MarshalGeneric(object, log.logger()), R"({"alpha":"x","state":{"a":[1.5,null,"\u0026"],"b":1}})");

  basekit::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)));
  EXPECT_EQ(UnixTimestamp(clock), 1'700'000'000);
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(UnixTimestamp(clock), 1'700'000'001);
}

TEST(AcceptedMessageTest, StateDecidesBetweenAcknowledgementDesiredStateAndAFullReport) {
  struct Case {
    std::string payload;
    bool has_state, reported, desired;
    const char* desired_text;
  };
  const Case cases[] = {
      {"{}", false, false, false, ""},
      {R"({"state":null})", false, false, false, ""},
      {"not json", false, false, false, ""},
      {"[1]", false, false, false, ""},
      {R"({"state":{"reported":{"client":{}}}})", true, true, false, ""},
      {R"({"state":{"desired":{"general":{"led":{"value":false}}}}})", true, false, true,
       R"({"general":{"led":{"value":false}}})"},
      {R"({"state":{"reported":{},"desired":null}})", true, true, true, "null"},
      {R"({"state":{"desired":{"commands":{"reboot":{"parms":[]},"download-update":{"parms":["1.2"]}}}}})", true,
       false, true, R"({"commands":{"reboot":{"parms":[]},"download-update":{"parms":["1.2"]}}})"},
      {R"({"state":{}})", true, false, false, ""},
      {R"({"state":7})", true, false, false, ""},
      {std::string(300, '[') + std::string(300, ']'), false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const AcceptedMessage message = ReadAccepted(c.payload);
    EXPECT_EQ(message.has_state, c.has_state);
    EXPECT_EQ(message.reported, c.reported);
    EXPECT_EQ(message.desired, c.desired);
    EXPECT_EQ(message.desired_text, c.desired_text);
  }
}

TEST(ShadowCompareTest, ComparisonsOfTheReport) {
  using Strings = std::vector<std::string>;
  using Rows = std::vector<std::vector<std::int64_t>>;
  const VolumeSection input{"INPUT", std::vector<double>{-6, 0}, Strings{"a", "b"}};
  const auto with = [&input](auto change) {
    VolumeSection section = input;
    change(section);
    return section;
  };
  const List<WritableVolumeSection> sections =
      std::vector<WritableVolumeSection>{{{.name = "INPATCH"}, 100}, {{.name = "INPUT"}, 100}, {{.name = "INPUT"}, 100}};
  struct Case {
    const char* what;
    int got;
    int want;
  };
  const Case cases[] = {
      {"bools equal", BoolArrayEquals(std::vector<bool>{true, false}, std::vector<bool>{true, false}), 1},
      {"bools differ in the last", BoolArrayEquals(std::vector<bool>{true, false}, std::vector<bool>{true, true}), 0},
      {"bools of other lengths", BoolArrayEquals(std::vector<bool>{true}, std::vector<bool>{true, true}), 0},
      {"bools null and empty", BoolArrayEquals(std::nullopt, std::vector<bool>{}), 1},
      {"unordered [a b] [b a]", StringArrayUnorderedEquals(Strings{"a", "b"}, Strings{"b", "a"}), 1},
      {"unordered [a a] [a b]", StringArrayUnorderedEquals(Strings{"a", "a"}, Strings{"a", "b"}), 1},
      {"unordered [a] [a b]", StringArrayUnorderedEquals(Strings{"a"}, Strings{"a", "b"}), 0},
      {"unordered [a c] [a b]", StringArrayUnorderedEquals(Strings{"a", "c"}, Strings{"a", "b"}), 0},
      {"unordered null []", StringArrayUnorderedEquals(std::nullopt, Strings{}), 1},
      {"missing [x y] in [y]", StringArrayFindMissing(Strings{"x", "y"}, Strings{"y"}), 0},
      {"missing [x y] in [x]", StringArrayFindMissing(Strings{"x", "y"}, Strings{"x"}), 1},
      {"missing [x y] in [x y z]", StringArrayFindMissing(Strings{"x", "y"}, Strings{"x", "y", "z"}), -1},
      {"missing of []", StringArrayFindMissing(Strings{}, Strings{"x"}), -1},
      {"volumes equal", VolumeArrayEquals(input, input), 1},
      {"volumes: two labels swapped", VolumeArrayEquals(input, with([](auto& s) { s.labels = Strings{"b", "a"}; })), 0},
      {"volumes: the last gain", VolumeArrayEquals(input, with([](auto& s) { (*s.channels)[1] = 0.5; })), 0},
      {"volumes: a gain more", VolumeArrayEquals(input, with([](auto& s) { s.channels->push_back(0); })), 0},
      {"volumes: another name", VolumeArrayEquals(input, with([](auto& s) { s.name = "OUTPUT"; })), 0},
      {"section INPUT", GetVolumeSectionIndex(sections, "INPUT"), 1},
      {"section OUTPUT", GetVolumeSectionIndex(sections, "OUTPUT"), -1},
      {"section in none", GetVolumeSectionIndex(std::nullopt, "INPUT"), -1},
      {"temperatures [40 52] [44 47]", TemperatureArrayEquals(std::vector<std::int64_t>{40, 52}, std::vector<std::int64_t>{44, 47}, 5), 1},
      {"temperatures [40] [46]", TemperatureArrayEquals(std::vector<std::int64_t>{40}, std::vector<std::int64_t>{46}, 5), 0},
      {"temperatures [46] [40]", TemperatureArrayEquals(std::vector<std::int64_t>{46}, std::vector<std::int64_t>{40}, 5), 0},
      {"temperatures of other lengths", TemperatureArrayEquals(std::vector<std::int64_t>{40}, std::vector<std::int64_t>{40, 40}, 5), 0},
      {"signals equal", SignalArrayEquals(Rows{{1, 0}, {0, 1}}, Rows{{1, 0}, {0, 1}}), 1},
      {"signals: the last channel", SignalArrayEquals(Rows{{1, 0}, {0, 1}}, Rows{{1, 0}, {0, 0}}), 0},
      {"signals: a row shorter", SignalArrayEquals(Rows{{1, 0}, {0, 1}}, Rows{{1, 0}, {0}}), 0},
      {"signals: a row fewer", SignalArrayEquals(Rows{{1, 0}, {0, 1}}, Rows{{1, 0}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace cloudlink
