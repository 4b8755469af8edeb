// The preset document: its exact text, and its section-wise reading over the device's defaults.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"
#include "presetdoc/defaults.h"
#include "presetdoc/document.h"
#include "presetdoc/reading.h"

namespace presetdoc {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

fs::path MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "presetdoc-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
  return pattern;
}

std::string TextOf(const DevicePreset& preset) {
  auto text = Marshal(preset);
  return text ? *text : "error: " + text.error().Text();
}

// ---- The text form ---------------------------------------------------------------------------

// The sections of an empty document, shared by the expected texts below.
constexpr std::string_view kEmptySystemSections = R"(
    "Wifi": {
        "ap-name": "",
        "ap-pwd": "",
        "ap-status": false,
        "method": "",
        "power": false,
        "prefix": ""
    },
    "Ethernet": {
        "method": ""
    },
    "Bluetooth": {
        "alias": "",
        "discoverable-on-boot": false,
        "pairable-on-boot": false,
        "power-on-boot": false,
        "password": "",
        "alwaysDiscoverable": false,
        "securePairing": false
    },
    "Player": {
        "radio-mode": false,
        "auto-start-on-boot": false,
        "mode": "",
        "volume": 0,
        "demo-mode": false
    })";

DevicePreset FullPreset() {
  DevicePreset preset;
  preset.Header = {.Version = 2, .Name = "Live <A&B> \"x\"\u2028", .Model = 7, .Scheme = "SIMAMP-4",
                   .BlockDataSize = 0, .Creator = "SERPIO", .Type = "device"};
  preset.AudioSettings = AudioSettingsMap{
      {"OUTPUT", nlohmann::json::parse(R"({"z": "<tag>", "gain": 5, "big": 12345678901234567890,
                                           "levels": [1e21, 1e20, 0.000001, 1e-7, 0.1, -2.5]})")},
      {"INPUT", nlohmann::json::object()},
  };
  confsections::SingleGroup group;
  group.Name = "g";
  group.Volume = 0.1f;
  group.Channels = {1, 0};
  group.Filters = {{1, 2}};
  group.FiltersParameters = {{.Freq = 100, .Boost = 1e21f, .Q = 1e-7f, .Type = 1, .Bypass = 0}};
  preset.Groups = confsections::GroupsSection{group};
  preset.OutputConfiguration = confsections::OutputConfigurationSection{
      {"CHL002", {.Preset = "B"}},
      {"CHL001", {.Preset = "A", .Disabled = true, .State = 2}},
  };
  preset.Wifi = {.APName = "ap", .APPassword = "secret", .APStatus = true, .Method = "dhcp", .Power = true,
                 .Prefix = "Vantrel-"};
  preset.Ethernet.Method = "dhcp";
  preset.Player.Mode = "USB";
  preset.Player.Volume = 50;
  preset.FIR = {{.TapsNumber = 2, .Taps = {std::nextafter(1e21f, 0.0f), 1e-6f}, .Name = "Flat", .Slot = 3}};
  preset.AES = true;
  confsections::Label label{.Writable = true, .Labels = {"In 1"}, .Linked = {}, .Media = true};
  preset.Labels = {{"MATRIX", {.In = {label}, .Out = {}}}};
  return preset;
}

TEST(DocumentText, GoldenTexts) {
  struct Case {
    std::string_view name;
    DevicePreset preset;
    std::string text;
  };
  const Case cases[] = {
      {"an empty document: absent sections are null, the system records always written",
       DevicePreset{},
       std::string(R"({
    "Header": {
        "Version": 0,
        "Name": "",
        "Model": 0,
        "Scheme": "",
        "BlockDataSize": 0,
        "Creator": ""
    },
    "AudioSettings": null,
    "Groups": null,
    "OutputConfiguration": null,)") +
           std::string(kEmptySystemSections) + "\n}"},
      {"empty but present sections are {} and [], not null",
       DevicePreset{.AudioSettings = AudioSettingsMap{}, .Groups = confsections::GroupsSection{},
                    .OutputConfiguration = confsections::OutputConfigurationSection{}},
       std::string(R"({
    "Header": {
        "Version": 0,
        "Name": "",
        "Model": 0,
        "Scheme": "",
        "BlockDataSize": 0,
        "Creator": ""
    },
    "AudioSettings": {},
    "Groups": [],
    "OutputConfiguration": {},)") +
           std::string(kEmptySystemSections) + "\n}"},
      {"every section: sorted keys, escapes, float32 and float64 forms at the exponent bounds", FullPreset(),
       R"({
    "Header": {
        "Version": 2,
        "Name": "Live \u003cA\u0026B\u003e \"x\"\u2028",
        "Model": 7,
        "Scheme": "SIMAMP-4",
        "BlockDataSize": 0,
        "Creator": "SERPIO",
        "Type": "device"
    },
    "AudioSettings": {
        "INPUT": {},
        "OUTPUT": {
            "big": 12345678901234567000,
            "gain": 5,
            "levels": [
                1e+21,
                100000000000000000000,
                0.000001,
                1e-7,
                0.1,
                -2.5
            ],
            "z": "\u003ctag\u003e"
        }
    },
    "Groups": [
        {
            "Slot": 0,
            "Name": "g",
            "Id": "",
            "Volume": 0.1,
            "Delay": 0,
            "Type": 0,
            "Version": "",
            "Channels": [
                1,
                0
            ],
            "Mute": null,
            "Polarity": null,
            "Filters": [
                [
                    1,
                    2
                ]
            ],
            "FiltersParameters": [
                {
                    "Freq": 100,
                    "Boost": 1e+21,
                    "Q": 1e-7,
                    "Type": 1,
                    "Bypass": 0
                }
            ]
        }
    ],
    "OutputConfiguration": {
        "CHL001": {
            "balancing": "",
            "guid": "",
            "match": "",
            "match-guid": "",
            "match-qty": "",
            "preset": "A",
            "qty": "",
            "speaker-impedance": "",
            "multi": false,
            "disabled": true,
            "state": 2
        },
        "CHL002": {
            "balancing": "",
            "guid": "",
            "match": "",
            "match-guid": "",
            "match-qty": "",
            "preset": "B",
            "qty": "",
            "speaker-impedance": "",
            "multi": false,
            "disabled": false,
            "state": 0
        }
    },
    "Wifi": {
        "ap-name": "ap",
        "ap-pwd": "secret",
        "ap-status": true,
        "method": "dhcp",
        "power": true,
        "prefix": "Vantrel-"
    },
    "Ethernet": {
        "method": "dhcp"
    },
    "Bluetooth": {
        "alias": "",
        "discoverable-on-boot": false,
        "pairable-on-boot": false,
        "power-on-boot": false,
        "password": "",
        "alwaysDiscoverable": false,
        "securePairing": false
    },
    "Player": {
        "radio-mode": false,
        "auto-start-on-boot": false,
        "mode": "USB",
        "volume": 50,
        "demo-mode": false
    },
    "FIR": [
        {
            "tapsNumber": 2,
            "taps": [
                999999950000000000000,
                0.000001
            ],
            "name": "Flat",
            "Slot": 3
        }
    ],
    "AES": true,
    "Labels": {
        "MATRIX": {
            "in": [
                {
                    "writable": true,
                    "labels": [
                        "In 1"
                    ],
                    "linked": []
                }
            ],
            "out": []
        }
    }
})"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOf(c.preset), c.text) << c.name;
}

TEST(DocumentText, HeaderAndSectionAlone) {
  const DevicePresetHeader header{.Version = 2, .Name = "BACKUP", .Model = -1, .Scheme = "S", .Creator = "TALMORA"};
  EXPECT_EQ(Marshal(header).value_or("error"), R"({
    "Version": 2,
    "Name": "BACKUP",
    "Model": -1,
    "Scheme": "S",
    "BlockDataSize": 0,
    "Creator": "TALMORA"
})");
  const auto section = nlohmann::json::parse(R"({"b": 1, "a": {"d": 2.5, "c": null}, "e": "&"})");
  EXPECT_EQ(MarshalSection(section).value_or("error"), R"({
    "a": {
        "c": null,
        "d": 2.5
    },
    "b": 1,
    "e": "\u0026"
})");
}

TEST(DocumentText, NumbersJsonCannotCarryAreAnError) {
  DevicePreset preset;
  preset.Groups = confsections::GroupsSection{{.Volume = std::nanf("")}};
  auto text = Marshal(preset);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Text(), "json: unsupported value: NaN");
}

TEST(DocumentText, PBTLIsWrittenOnlyWhenSet) {
  DevicePreset preset;
  EXPECT_THAT(TextOf(preset), Not(HasSubstr("PBTL")));
  preset.PBTL = {1, 0};
  EXPECT_THAT(TextOf(preset), HasSubstr("\"PBTL\": [\n        1,\n        0\n    ]\n}"));
}

TEST(DocumentSections, DSPSectionsLeaveOutTheNeverAppliedOnesAndKeepTheirCase) {
  DevicePreset preset;
  EXPECT_THAT(GetDSPSections(preset), IsEmpty());
  preset.AudioSettings = AudioSettingsMap{{"input", {}},     {"Factory", {}}, {"MATRIX", {}}, {"GainCorrection", {}},
                                          {"dcblock", {}},   {"SAFETY", {}},  {"InMeters", {}}, {"OUTPATCH", {}}};
  EXPECT_THAT(GetDSPSections(preset), ElementsAre("MATRIX", "OUTPATCH", "input"));
}

// ---- Reading ---------------------------------------------------------------------------------

class ReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { Put("amplifier.json", R"({"serial": "SN42"})"); }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  void Remove(const std::string& name) { fs::remove(dir_ / name); }

  basekit::Result<DevicePreset> Read(const std::string& text) {
    lines_.clear();
    return ReadPresetFromJSON(text, defaults_, log_);
  }

  // A document with the seven required sections and whatever `more` adds (text after a comma).
  static std::string Document(const std::string& more = "") {
    std::string text = R"({"Header": {"Version": 2, "Name": "P", "Model": 7, "Scheme": "S", "Creator": "SERPIO"},
      "AudioSettings": {"INPUT": {"a": 1}}, "Groups": [], "OutputConfiguration": {},
      "Wifi": {}, "Ethernet": {}, "Bluetooth": {})";
    if (!more.empty()) text += ", " + more;
    return text + "}";
  }

  std::vector<std::string> Warnings() const {
    std::vector<std::string> warnings;
    for (const auto& line : lines_) {
      if (line.starts_with("[WARNING] ")) warnings.push_back(line.substr(10));
    }
    return warnings;
  }

  fs::path dir_ = MakeTempFolder();
  std::vector<std::string> lines_;  // "[LEVEL] text"
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         if (auto at = line.find(" ["); at != line.npos) line.remove_prefix(at + 1);
                         if (line.ends_with('\n')) line.remove_suffix(1);
                         lines_.emplace_back(line);
                       }};
  confsections::SectionFolder sections_{dir_.string(), &log_};
  PresetDefaults defaults_{sections_, std::string(kDefaultFallbackAPPassphrase), log_};
};

TEST_F(ReadingTest, DefaultsFollowTheDeviceFiles) {
  // amplifier.json alone: the access point and the Bluetooth alias are named after the serial.
  auto preset = defaults_.GetDefaultPreset();
  EXPECT_EQ(preset.Wifi, (confsections::WifiStruct{.APName = "Vantrel-SN42", .APPassword = "SN42", .APStatus = true,
                                                    .Method = "dhcp", .Power = true, .Prefix = "Vantrel-"}));
  EXPECT_EQ(preset.Bluetooth, (confsections::BluetoothStruct{.Alias = "SN42", .Password = "SN42"}));
  EXPECT_EQ(preset.Ethernet.Method, "dhcp");
  EXPECT_EQ(preset.Player, (confsections::PlayerStruct{.Mode = "USB", .Volume = 50}));
  ASSERT_EQ(preset.FIR.size(), 8u);
  for (const auto& filter : preset.FIR) {
    EXPECT_EQ(filter.TapsNumber, 400);
    ASSERT_EQ(filter.Taps.size(), 400u);
    EXPECT_EQ(filter.Taps[0], 1.0f);
    EXPECT_EQ(std::count(filter.Taps.begin(), filter.Taps.end(), 0.0f), 399);
    EXPECT_EQ(filter.Name, "Flat");
  }
  EXPECT_FALSE(preset.AudioSettings || preset.Groups || preset.OutputConfiguration || preset.AES);
  EXPECT_THAT(preset.Labels, IsEmpty());

  // wifi.json and bluetooth.json override, even with empty values.
  Put("wifi.json", R"({"ap-name": "", "ap-pwd": "pw", "prefix": "X-"})");
  Put("bluetooth.json", R"({"alias": "Desk"})");
  EXPECT_EQ(defaults_.GetDefaultWifi(), (confsections::WifiStruct{.APName = "", .APPassword = "pw", .APStatus = true,
                                                                  .Method = "dhcp", .Power = true, .Prefix = "X-"}));
  EXPECT_EQ(defaults_.GetDefaultBluetooth(), (confsections::BluetoothStruct{.Alias = "Desk", .Password = "SN42"}));
}

TEST_F(ReadingTest, WithoutAmplifierFileTheFallbackPassPhraseIsUsedAndNotLogged) {
  Remove("amplifier.json");
  PresetDefaults defaults(sections_, "my-fallback-9", log_);
  const auto wifi = defaults.GetDefaultWifi();
  EXPECT_EQ(wifi.APName, "Vantrel-vamplifier");
  EXPECT_EQ(wifi.APPassword, "my-fallback-9");
  ASSERT_THAT(Warnings(), ElementsAre(HasSubstr("Cannot get amplifier serial")));
  for (const auto& line : lines_) EXPECT_THAT(line, Not(HasSubstr("my-fallback-9")));
  EXPECT_EQ(PresetDefaults(sections_, std::string(kDefaultFallbackAPPassphrase), log_).GetDefaultWifi().APPassword,
            "5820463917");
  EXPECT_EQ(defaults.GetDefaultBluetooth(), confsections::BluetoothStruct{});
}

TEST_F(ReadingTest, RequiredSectionsMustBePresentAndDecode) {
  struct Case {
    std::string text;
    std::string error;
    std::string logged;  // the error line, "" when nothing is logged
  };
  const std::string header = R"("Header": {})";
  const Case cases[] = {
      {R"({"header": {}})", "section HEADER does not exist on preset", ""},
      {R"({"Header": {}})", "section AUDIO SETTINGS does not exist on preset", ""},
      {R"({"Header": {}, "AudioSettings": null})", "section GROUPS does not exist on preset", ""},
      {R"({"Header": {}, "AudioSettings": null, "Groups": null})",
       "section OUTPUT CONFIGURATION does not exist on preset", ""},
      {R"({"Header": {}, "AudioSettings": null, "Groups": null, "OutputConfiguration": null})",
       "section WIFI does not exist on preset", ""},
      {R"({"Header": {}, "AudioSettings": null, "Groups": null, "OutputConfiguration": null, "Wifi": {}})",
       "section ETHERNET does not exist on preset", ""},
      {R"({"Header": {}, "AudioSettings": null, "Groups": null, "OutputConfiguration": null, "Wifi": {},
           "Ethernet": {}})",
       "section BLUETOOTH does not exist on preset", ""},
      {"[1, 2]", "section HEADER does not exist on preset", ""},
      {R"({"Header": {"Version": "two"}})", "json: cannot unmarshal string into field Version of type int32",
       "[ERROR] Cannot unmarshal section HEADER : json: cannot unmarshal string into field Version of type int32"},
      {R"({"Header": {}, "AudioSettings": [1]})", "json: cannot unmarshal array into value of type object",
       "[ERROR] Cannot unmarshal section AUDIO SETTINGS : json: cannot unmarshal array into value of type object"},
      {R"({"Header": {}, "AudioSettings": {}, "Groups": {}, "OutputConfiguration": {}})",
       "json: cannot unmarshal object into value of type array",
       "[ERROR] Cannot unmarshal section GROUPS : json: cannot unmarshal object into value of type array"},
      {R"({"Header": {}, "AudioSettings": {}, "Groups": [], "OutputConfiguration": {"CHL001": {"state": "1"}}})",
       "json: cannot unmarshal string into field state of type int32",
       "[ERROR] Cannot unmarshal section OUTPUT CONFIGURATION : json: cannot unmarshal string into field state of type "
       "int32"},
  };
  for (const auto& c : cases) {
    auto preset = Read(c.text);
    ASSERT_FALSE(preset) << c.text;
    EXPECT_EQ(preset.error().Text(), c.error) << c.text;
    std::vector<std::string> errors;
    for (const auto& line : lines_) {
      if (line.starts_with("[ERROR] Cannot unmarshal")) errors.push_back(line);
    }
    if (c.logged.empty()) {
      EXPECT_THAT(errors, IsEmpty()) << c.text;
    } else {
      EXPECT_THAT(errors, ElementsAre(c.logged)) << c.text;
    }
  }
  auto broken = Read(R"({"Header": )");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), ::testing::StartsWith("json: "));
}

TEST_F(ReadingTest, MissingOptionalSectionsKeepTheirDefaults) {
  auto preset = Read(Document());
  ASSERT_TRUE(preset) << preset.error().Text();
  EXPECT_THAT(Warnings(), ElementsAre("Section PLAYER does not exist on preset, default will be used",
                                      "Section FIR does not exist on preset, default will be used",
                                      "Section AES does not exist on preset, default will be used",
                                      "Section LABELS does not exist on preset, default will be used"));
  EXPECT_EQ(preset->Player, (confsections::PlayerStruct{.Mode = "USB", .Volume = 50}));
  EXPECT_EQ(preset->FIR, GetDefaultFIR());
  EXPECT_FALSE(preset->AES);
  EXPECT_THAT(preset->Labels, IsEmpty());
  // Written again: Player is there, AES and Labels are not (FIR holds the eight default filters).
  const std::string text = TextOf(*preset);
  EXPECT_THAT(text, HasSubstr("\"Player\": {"));
  EXPECT_THAT(text, Not(HasSubstr("\"AES\"")));
  EXPECT_THAT(text, Not(HasSubstr("\"Labels\"")));
}

TEST_F(ReadingTest, SectionsDecodeOverTheirDefaults) {
  auto preset = Read(Document(R"("Player": {"volume": "loud", "mode": "Radio"},
      "FIR": [{"name": "A", "tapsNumber": 2}, {"name": "B"}],
      "AES": true, "Labels": {"M": {"in": [{"writable": true, "labels": ["x"], "media": true}]}},
      "PBTL": [1, 2], "Extra": 1)"));
  ASSERT_TRUE(preset) << preset.error().Text();
  // Wifi {} keeps the whole default; Ethernet {} keeps dhcp.
  EXPECT_EQ(preset->Wifi, defaults_.GetDefaultWifi());
  EXPECT_EQ(preset->Ethernet.Method, "dhcp");
  // A player with a wrongly typed key keeps the whole default player.
  EXPECT_EQ(preset->Player, (confsections::PlayerStruct{.Mode = "USB", .Volume = 50}));
  EXPECT_THAT(Warnings(), ElementsAre("Section PLAYER is not compatible with current preset format, default will be "
                                      "used : json: cannot unmarshal string into field volume of type int32"));
  // Two FIR filters without taps: each decoded over a default filter.
  ASSERT_EQ(preset->FIR.size(), 2u);
  EXPECT_EQ(preset->FIR[0].Name, "A");
  EXPECT_EQ(preset->FIR[0].TapsNumber, 2);
  EXPECT_EQ(preset->FIR[1].TapsNumber, 400);
  ASSERT_EQ(preset->FIR[1].Taps.size(), 400u);
  EXPECT_EQ(preset->FIR[1].Taps[0], 1.0f);
  EXPECT_TRUE(preset->AES);
  ASSERT_EQ(preset->Labels.count("M"), 1u);
  EXPECT_EQ(preset->Labels["M"].In.at(0).Labels, std::vector<std::string>{"x"});
  // PBTL is not kept, and a preset written here has no "media" key.
  EXPECT_THAT(preset->PBTL, IsEmpty());
  EXPECT_THAT(TextOf(*preset), Not(HasSubstr("PBTL")));
  EXPECT_THAT(TextOf(*preset), Not(HasSubstr("media")));

  // Inside a section keys match without regard to case; a partly given Wifi keeps the rest.
  Put("wifi.json", R"({"ap-name": "file"})");
  auto wifi = Read(R"({"Header": null, "AudioSettings": null, "Groups": null, "OutputConfiguration": null,
                       "Wifi": {"AP-NAME": "mine"}, "Ethernet": null, "Bluetooth": null, "AES": null})");
  ASSERT_TRUE(wifi) << wifi.error().Text();
  EXPECT_EQ(wifi->Header, DevicePresetHeader{});
  EXPECT_EQ(wifi->Wifi.APName, "mine");
  EXPECT_TRUE(wifi->Wifi.APStatus);
  EXPECT_TRUE(wifi->Wifi.Power);
  EXPECT_EQ(wifi->Wifi.Method, "dhcp");
  EXPECT_FALSE(wifi->AudioSettings || wifi->Groups || wifi->OutputConfiguration);
}

TEST_F(ReadingTest, TheFirstOccurrenceOfATopLevelKeyCounts) {
  auto preset = Read(R"({"Header": {"Name": "first"}, "Header": {"Name": "second"},
      "AudioSettings": {"A": {"x": 1, "x": 2}}, "Groups": [], "OutputConfiguration": {},
      "Wifi": {}, "Ethernet": {}, "Bluetooth": {}})");
  ASSERT_TRUE(preset) << preset.error().Text();
  EXPECT_EQ(preset->Header.Name, "first");
}

TEST_F(ReadingTest, ASectionNestedTooDeepRefusesTheDocument) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string deep = "json: document nested deeper than " + std::to_string(jsontext::kMaxDepth) + " levels";
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      // The document is one level, AudioSettings' object another.
      {Document(R"("Player": {"a": )" + nested(jsontext::kMaxDepth - 2) + "}"), ""},
      {Document(R"("Player": {"a": )" + nested(jsontext::kMaxDepth - 1) + "}"), deep},
      {R"({"Header": {}, "AudioSettings": )" + nested(200000) + "}", deep},
      {R"({"Header": {}, "AudioSettings": )" + std::string(200000, '['), deep},
  };
  for (const auto& c : cases) {
    auto preset = Read(c.text);
    EXPECT_EQ(preset.has_value(), c.error.empty()) << c.text.substr(0, 60);
    if (!preset) {
      EXPECT_EQ(preset.error().Text(), c.error);
    }
  }
}

TEST_F(ReadingTest, AStoredDocumentReadsBackAndIsWrittenAgainUnchanged) {
  const DevicePreset full = FullPreset();
  const std::string text = TextOf(full);
  auto read = Read(text);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(TextOf(*read), text);

  const std::string path = (dir_ / "7.json").string();
  ASSERT_TRUE(SavePresetToFileSystem(full, path, log_));
  EXPECT_EQ(basekit::ReadFile(path).value_or(""), text);
  EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()) & 0077u, 0u);  // pass phrases inside
  auto from_file = ReadPresetFromFile(path, defaults_, log_);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(TextOf(*from_file), text);

  auto missing = ReadPresetFromFile((dir_ / "8.json").string(), defaults_, log_);
  ASSERT_FALSE(missing);
  EXPECT_THAT(lines_.back(), HasSubstr("[ERROR] Cannot read file " + (dir_ / "8.json").string() + " : open "));
}

TEST_F(ReadingTest, TheWholeDocumentDecodesAtOnceWithItsChannelModes) {
  DevicePreset full = FullPreset();
  full.PBTL = {3, 0};
  const std::string text = TextOf(full);
  DevicePreset decoded;
  ASSERT_TRUE(jsontext::Unmarshal(text, decoded));
  EXPECT_EQ(TextOf(decoded), text);

  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {R"({"header": {"Name": "lower case"}, "pbtl": [1], "Unknown": 1})", ""},
      {R"({"PBTL": [1, "2"]})", "json: cannot unmarshal string into field PBTL of type int64"},
      {R"({"OutputConfiguration": {"CHL001": {"state": "on"}}})",
       "json: cannot unmarshal string into field state of type int32"},
      {R"([1, 2])", "json: cannot unmarshal array into value of type object"},
  };
  for (const Case& c : cases) {
    DevicePreset preset;
    auto result = jsontext::Unmarshal(c.text, preset);
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.text;
      EXPECT_EQ(result.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(result) << c.text << ": " << result.error().Text();
    EXPECT_EQ(preset.Header.Name, "lower case");
    EXPECT_EQ(preset.PBTL, (std::vector<std::int64_t>{1}));
  }
}

}  // namespace
}  // namespace presetdoc
