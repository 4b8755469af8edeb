// Decoding of section files: key matching, absent and unknown keys, and whole-section rejection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "confsections/section_file.h"

namespace confsections {
namespace {

using ::testing::HasSubstr;

// One decode case: the file's text and either the section expected or a piece of the error.
template <class Section>
struct Case {
  std::string_view name;
  std::string_view text;
  Section want{};
  std::string_view error = {};  // non-empty: the parse must fail with a text holding this
};

template <class Section>
void Check(const Case<Section>& c) {
  SCOPED_TRACE(c.name);
  auto got = ParseSection<Section>(c.text);
  if (!c.error.empty()) {
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().Text(), HasSubstr(c.error));
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, c.want);
}

TEST(DecodeTest, AmplifierKeys) {
  const Case<AmplifierStruct> cases[] = {
      {"exact keys",
       R"({"platform":"imx8","has-aes":true,"in-channels":4,"out-channels":8,"serial":"S1"})",
       {.Plaform = "imx8", .HasAES = true, .InChannels = 4, .OutChanels = 8, .Serial = "S1"}},
      {"key in other case", R"({"HAS-AES":true,"Platform":"rpi4"})", {.Plaform = "rpi4", .HasAES = true}},
      {"underscore is another key", R"({"has_aes":true})", {}},
      {"exact key wins over a case-folded one", R"({"Serial":"folded","serial":"exact"})", {.Serial = "exact"}},
      {"unknown keys ignored", R"({"colour":"red","model":"X8","nested":{"a":[1,2]}})", {.Model = "X8"}},
      {"null keeps the zero value", R"({"model":null,"power":null})", {}},
      {"a whole file of null", "null", {}},
      {"64-bit integer", R"({"power":9007199254740993})", {.Power = 9007199254740993}},
      {"string where an int belongs rejects all",
       R"({"model":"X8","in-channels":"4"})",
       {},
       "cannot unmarshal string into field in-channels"},
      {"fraction where an int belongs", R"({"impedance":4.5})", {}, "cannot unmarshal number 4.5"},
      {"number where a string belongs", R"({"model-id":12})", {}, "cannot unmarshal number into field model-id"},
      {"bool as text", R"({"has-fir":"true"})", {}, "cannot unmarshal string into field has-fir of type bool"},
      {"not an object", "[1]", {}, "cannot unmarshal array"},
      {"not JSON", "{\"model\":", {}, "json: "},
      {"empty file", "", {}, "json: "},
  };
  for (const auto& c : cases) Check(c);
}

TEST(DecodeTest, WifiHoldingOnlyMethod) {
  Check(Case<WifiStruct>{"only method", R"({"method":"manual"})", {.Method = "manual"}});
  Check(Case<WifiStruct>{
      "all keys",
      R"({"ap-name":"Vantrel-1","ap-pwd":"p","ap-status":true,"method":"dhcp","power":true,"prefix":"V-"})",
      {.APName = "Vantrel-1", .APPassword = "p", .APStatus = true, .Method = "dhcp", .Power = true, .Prefix = "V-"}});
  Check(Case<WifiStruct>{"power as number", R"({"power":1})", {}, "cannot unmarshal number into field power"});
}

TEST(DecodeTest, PlayerAndOutputConfigurationNumbers) {
  const Case<PlayerStruct> players[] = {
      {"volume int32", R"({"volume":-12,"mode":"USB"})", {.Mode = "USB", .Volume = -12}},
      {"volume beyond int32", R"({"volume":2147483648})", {}, "cannot unmarshal number 2147483648"},
      {"volume as text", R"({"volume":"50"})", {}, "into field volume of type int32"},
  };
  for (const auto& c : players) Check(c);

  const Case<OutputConfigurationSection> outputs[] = {
      {"channels by name",
       R"({"CHL002":{"preset":"P2","state":1},"CHL001":{"Preset":"P1","multi":true}})",
       {{"CHL001", {.Preset = "P1", .Multi = true}}, {"CHL002", {.Preset = "P2", .State = 1}}}},
      {"one bad channel rejects all",
       R"({"CHL001":{"preset":"P1"},"CHL002":{"qty":2}})",
       {},
       "cannot unmarshal number into field qty"},
      {"a channel that is no object", R"({"CHL001":"x"})", {}, "cannot unmarshal string"},
  };
  for (const auto& c : outputs) Check(c);
}

TEST(DecodeTest, GroupsAndFirLists) {
  SingleGroup group{.Slot = 3,
                    .Name = "Front",
                    .Id = "G1",
                    .Volume = 0.5f,
                    .Type = 1,
                    .Channels = {1, 0},
                    .Filters = {{1, 2}, {}},
                    .FiltersParameters = {{.Freq = 100, .Boost = -3.5f, .Q = 0.7f, .Type = 2, .Bypass = 1}}};
  const Case<GroupsSection> groups[] = {
      {"one group",
       R"([{"Slot":3,"Name":"Front","Id":"G1","Volume":0.5,"Type":1,"Channels":[1,0],"Filters":[[1,2],[]],
            "FiltersParameters":[{"Freq":100,"Boost":-3.5,"Q":0.7,"Type":2,"Bypass":1}]}])",
       {group}},
      {"lower-case keys", R"([{"slot":3,"name":"Front"}])", {{.Slot = 3, .Name = "Front"}}},
      {"null lists are empty", R"([{"Channels":null,"Filters":null}])", {SingleGroup{}}},
      {"bad value deep inside",
       R"([{"Name":"A"},{"FiltersParameters":[{"Freq":1},{"Boost":"loud"}]}])",
       {},
       "cannot unmarshal string into field Boost of type float32"},
      {"filter map entry not a list", R"([{"Filters":[1]}])", {}, "cannot unmarshal number"},
      {"an object instead of the list", R"({"Name":"A"})", {}, "cannot unmarshal object"},
      {"empty list", "[]", {}},
  };
  for (const auto& c : groups) Check(c);

  const Case<FirSection> firs[] = {
      {"two filters",
       R"([{"tapsNumber":2,"taps":[1,0.25],"name":"Flat","Slot":0},{"name":"B","Slot":1}])",
       {{.TapsNumber = 2, .Taps = {1.0f, 0.25f}, .Name = "Flat"}, {.Name = "B", .Slot = 1}}},
      {"tap as text", R"([{"taps":[1,"0"]}])", {}, "cannot unmarshal string into field taps of type float32"},
      {"tap beyond float32", R"([{"taps":[1e39]}])", {}, "cannot unmarshal number 1e+39"},
  };
  for (const auto& c : firs) Check(c);
}

TEST(DecodeTest, LabelsWithAndWithoutMedia) {
  const Case<LabelsConfiguration> cases[] = {
      {"labels service file with media",
       R"({"MATRIX":{"in":[{"writable":true,"labels":["In 1","x"],"linked":["INPATCH","out","0"],"media":true}],"out":[]}})",
       {{"MATRIX",
         {.In = {{.Writable = true, .Labels = {"In 1", "x"}, .Linked = {"INPATCH", "out", "0"}, .Media = true}}}}}},
      {"without media",
       R"({"M":{"in":[{"writable":false,"labels":["A"],"linked":[]}]}})",
       {{"M", {.In = {{.Labels = {"A"}}}}}}},
      {"writable as text", R"({"M":{"in":[{"writable":"yes"}]}})", {}, "into field writable of type bool"},
  };
  for (const auto& c : cases) Check(c);
}

TEST(DecodeTest, SecurityAndSettings) {
  Check(Case<SecurityConfiguration>{"all keys",
                                    R"({"softLock":true,"softLockPasswordHash":"ab12","tokens":["t"]})",
                                    {.SoftLock = true, .SoftLockPasswordHash = "ab12", .Tokens = {"t"}}});
  Check(Case<SecurityConfiguration>{"tokens not a list", R"({"tokens":"t"})", {}, "into field tokens of type array"});
  Check(Case<DevicePresetServiceStruct>{"absent keys keep the defaults", "{}", {}});
  Check(Case<DevicePresetServiceStruct>{"lower-case keys",
                                        R"({"lastappliedpreset":"Show","maxpresets":10})",
                                        {.LastAppliedPreset = "Show", .MaxPresets = 10}});
}

TEST(DecodeTest, DecodingOverDefaultsIsWholeOrNothing) {
  // A device preset's sections are decoded over their defaults: absent keys keep the default,
  // list elements are decoded over the default elements, and an error keeps the whole default.
  FirSection defaults(8, FirFilter{.TapsNumber = 400, .Taps = std::vector<float>(400, 0.0f), .Name = "Flat"});
  for (auto& filter : defaults) filter.Taps[0] = 1;

  FirSection firs = defaults;
  ASSERT_TRUE(DecodeSection(nlohmann::json::parse(R"([{"name":"A"},{"Slot":1}])"), firs));
  ASSERT_EQ(firs.size(), 2u);
  EXPECT_EQ(firs[0].Name, "A");
  EXPECT_EQ(firs[1].Name, "Flat");
  EXPECT_EQ(firs[1].Slot, 1);
  EXPECT_EQ(firs[1].Taps.size(), 400u);
  EXPECT_EQ(firs[1].Taps[0], 1.0f);

  PlayerStruct player{.Mode = "USB", .Volume = 50};
  auto failed = DecodeSection(nlohmann::json::parse(R"({"mode":"RADIO","volume":"loud"})"), player);
  ASSERT_FALSE(failed);
  EXPECT_EQ(player, (PlayerStruct{.Mode = "USB", .Volume = 50}));

  WifiStruct wifi{.APStatus = true, .Method = "dhcp", .Power = true};
  ASSERT_TRUE(DecodeSection(nlohmann::json::parse(R"({"ap-name":"Mine"})"), wifi));
  EXPECT_EQ(wifi, (WifiStruct{.APName = "Mine", .APStatus = true, .Method = "dhcp", .Power = true}));
}

}  // namespace
}  // namespace confsections
