// Golden texts: each record in a device preset's form (four spaces, declaration order) and each
// section file as its writers write it.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "confsections/section_file.h"
#include "jsontext/writer.h"

namespace confsections {
namespace {

template <class T>
std::string Preset(const T& value) {
  auto text = jsontext::Marshal(value, {.indent = jsontext::Indent::kFourSpaces});
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

template <class Section>
std::string File(const Section& section) {
  auto text = SectionText(section);
  EXPECT_TRUE(text.has_value()) << text.error().Text();
  return text.value_or("");
}

TEST(PresetFormTest, RecordsInDeclarationOrder) {
  EXPECT_EQ(Preset(PlayerStruct{.AutoStartOnBoot = true, .Mode = "USB", .Volume = 50}),
            "{\n"
            "    \"radio-mode\": false,\n"
            "    \"auto-start-on-boot\": true,\n"
            "    \"mode\": \"USB\",\n"
            "    \"volume\": 50,\n"
            "    \"demo-mode\": false\n"
            "}");
  EXPECT_EQ(Preset(BluetoothStruct{.Alias = "Amp <1> & co", .Password = "123456"}),
            "{\n"
            "    \"alias\": \"Amp \\u003c1\\u003e \\u0026 co\",\n"
            "    \"discoverable-on-boot\": false,\n"
            "    \"pairable-on-boot\": false,\n"
            "    \"power-on-boot\": false,\n"
            "    \"password\": \"123456\",\n"
            "    \"alwaysDiscoverable\": false,\n"
            "    \"securePairing\": false\n"
            "}");
  EXPECT_EQ(Preset(EthernetStruct{.Method = "dhcp"}), "{\n    \"method\": \"dhcp\"\n}");
}

TEST(PresetFormTest, GroupsFloatsAndEmptyLists) {
  const GroupsSection groups = {
      {.Slot = 1,
       .Name = "Sub",
       .Volume = 0.1f,
       .Channels = {1, 0},
       .Filters = {{1}, {}},
       .FiltersParameters = {{.Freq = 80, .Boost = -2.5f, .Q = 1e-7f}}},
      {},
  };
  EXPECT_EQ(jsontext::Marshal(groups).value_or(""),
            R"([{"Slot":1,"Name":"Sub","Id":"","Volume":0.1,"Delay":0,"Type":0,"Version":"","Channels":[1,0],)"
            R"("Mute":null,"Polarity":null,"Filters":[[1],null],"FiltersParameters":[{"Freq":80,"Boost":-2.5,)"
            R"("Q":1e-7,"Type":0,"Bypass":0}]},{"Slot":0,"Name":"","Id":"","Volume":0,"Delay":0,"Type":0,)"
            R"("Version":"","Channels":null,"Mute":null,"Polarity":null,"Filters":null,"FiltersParameters":null}])");
  EXPECT_EQ(Preset(FirFilter{.TapsNumber = 2, .Taps = {1, 3.3f}, .Name = "Flat", .Slot = 4}),
            "{\n"
            "    \"tapsNumber\": 2,\n"
            "    \"taps\": [\n"
            "        1,\n"
            "        3.3\n"
            "    ],\n"
            "    \"name\": \"Flat\",\n"
            "    \"Slot\": 4\n"
            "}");
  EXPECT_EQ(jsontext::Marshal(FirFilter{}).value_or(""), R"({"tapsNumber":0,"taps":null,"name":"","Slot":0})");
}

TEST(PresetFormTest, LabelsWithoutMedia) {
  const LabelsConfiguration labels = {
      {"MATRIX", {.Out = {{.Writable = true, .Labels = {"Out 1"}, .Media = true}}}},
      {"INPATCH", {.In = {{.Labels = {"In"}, .Linked = {"MATRIX", "out", "0"}}}}},
  };
  jsontext::Writer out({.indent = jsontext::Indent::kCompact});
  EncodePresetLabels(out, labels);
  EXPECT_EQ(out.Finish().value_or(""),
            R"({"INPATCH":{"in":[{"writable":false,"labels":["In"],"linked":["MATRIX","out","0"]}],"out":[]},)"
            R"("MATRIX":{"in":[],"out":[{"writable":true,"labels":["Out 1"],"linked":[]}]}})");
}

TEST(FileFormTest, EachSectionAsItsWritersWriteIt) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  const Case cases[] = {
      {"amplifier: compact, sorted keys",
       File(AmplifierStruct{.Plaform = "imx8", .Hostname = "amp-1", .InChannels = 4, .Model = "X8", .Serial = "S&1"}),
       R"({"board-id":"","can-parallel":false,"dsp-board":"","family":"","has-aes":false,"has-fir":false,)"
       R"("has-led":false,"has-v1000":false,"hostname":"amp-1","impedance":0,"in-channels":4,"last-editor":"",)"
       R"("model":"X8","model-id":"","module1":"","module2":"","out-channels":0,"platform":"imx8","power":0,)"
       R"("serial":"S\u00261"})"},
      {"wifi: compact, sorted keys", File(WifiStruct{.APName = "A&B", .Method = "dhcp", .Prefix = "V-"}),
       R"({"ap-name":"A\u0026B","ap-pwd":"","ap-status":false,"method":"dhcp","power":false,"prefix":"V-"})"},
      {"ethernet", File(EthernetStruct{.Method = "manual"}), R"({"method":"manual"})"},
      {"dsp: one space", File(DSPStruct{.DefaultFW = "TO BE CHOSEN", .Programmed = true, .OnboardFilename = "scheme"}),
       "{\n"
       " \"default-fw\": \"TO BE CHOSEN\",\n"
       " \"programmed\": true,\n"
       " \"programming-date\": \"\",\n"
       " \"onboard-version\": \"\",\n"
       " \"onboard-file-name\": \"scheme\",\n"
       " \"default-preset-dsp\": \"\",\n"
       " \"onboard-preset-dsp\": \"\"\n"
       "}"},
      {"micro: one space", File(MicroStruct{.OnboardVersion = "1.2", .OnboardFW = "1.2"}),
       "{\n"
       " \"default-fw\": \"\",\n"
       " \"programmed\": false,\n"
       " \"programming-date\": \"\",\n"
       " \"onboard-version\": \"1.2\",\n"
       " \"onboard-fw\": \"1.2\"\n"
       "}"},
      {"bluetooth: the Bluetooth manager's order", File(BluetoothStruct{.Alias = "Amp", .PowerOnBoot = true}),
       R"({"power-on-boot":true,"alias":"Amp","discoverable-on-boot":false,"pairable-on-boot":false,)"
       R"("password":"","alwaysDiscoverable":false,"securePairing":false})"},
      {"player", File(PlayerStruct{.Mode = "USB", .Volume = 50}),
       R"({"radio-mode":false,"auto-start-on-boot":false,"mode":"USB","volume":50,"demo-mode":false})"},
      {"output configuration: channels in order",
       File(OutputConfigurationSection{{"CHL002", {.Preset = "NONE", .State = 3}}, {"CHL001", {.GUID = "7"}}}),
       R"({"CHL001":{"balancing":"","guid":"7","match":"","match-guid":"","match-qty":"","preset":"","qty":"",)"
       R"("speaker-impedance":"","multi":false,"disabled":false,"state":0},"CHL002":{"balancing":"","guid":"",)"
       R"("match":"","match-guid":"","match-qty":"","preset":"NONE","qty":"","speaker-impedance":"","multi":false,)"
       R"("disabled":false,"state":3}})"},
      {"groups: empty list", File(GroupsSection{}), "[]"},
      {"fir", File(FirSection{{.TapsNumber = 1, .Taps = {1}, .Name = "Flat"}}),
       R"([{"tapsNumber":1,"taps":[1],"name":"Flat","Slot":0}])"},
      {"labels: two spaces, media always",
       File(LabelsConfiguration{{"MATRIX", {.In = {{.Writable = true, .Labels = {"In 1"}}}}}}),
       "{\n"
       "  \"MATRIX\": {\n"
       "    \"in\": [\n"
       "      {\n"
       "        \"writable\": true,\n"
       "        \"labels\": [\n"
       "          \"In 1\"\n"
       "        ],\n"
       "        \"linked\": [],\n"
       "        \"media\": false\n"
       "      }\n"
       "    ],\n"
       "    \"out\": []\n"
       "  }\n"
       "}"},
      {"labels: none", File(LabelsConfiguration{}), "{}"},
      {"device presets: lower case, sorted, two spaces", File(DevicePresetServiceStruct{.LastAppliedPreset = "Live"}),
       "{\n"
       "  \"lastappliedpreset\": \"Live\",\n"
       "  \"maxpresets\": 1000,\n"
       "  \"presetversion\": 2\n"
       "}"},
      {"security: tokens null when none", File(SecurityConfiguration{.SoftLock = true, .SoftLockPasswordHash = "9f"}),
       R"({"softLock":true,"softLockPasswordHash":"9f","tokens":null})"},
      {"security: tokens kept", File(SecurityConfiguration{.Tokens = {"a", "b"}}),
       R"({"softLock":false,"softLockPasswordHash":"","tokens":["a","b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(FileFormTest, NumbersJsonCannotCarryAreAnError) {
  auto text = SectionText(FirSection{{.Taps = {1, std::numeric_limits<float>::quiet_NaN()}}});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Text(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace confsections
