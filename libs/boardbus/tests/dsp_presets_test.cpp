// Factory presets applied to a channel over the simulated DSP, and read back from the scheme.

#include <gmock/gmock.h>

#include "dsp_fixture.h"
#include "jsontext/reader.h"

namespace dsp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A text that does not decode marks the test as failed but does not end it, so the caller goes on
// with the preset as it then stands.
FactoryPresetStruct PresetFrom(std::string_view text) {
  FactoryPresetStruct preset;
  auto decoded = jsontext::Unmarshal(text, preset);
  EXPECT_TRUE(decoded) << decoded.error().Text();
  return preset;
}

// Each test opens a handler on an edited copy of the hardware scheme, applies or reads a preset,
// then compares two views. The helpers below look at what the simulator received, while the
// handler's getters show what its own structure holds. A write should show up in both, and a
// refused one in neither.
class Presets : public testing::DspOverSimBoard {
 protected:
  // FACTORY/CHL001 of the hardware scheme with FILTER01 and FILTER02 only, and the scalar and
  // compressor blocks a preset names.
  std::unique_ptr<Communicator> OpenFactory() {
    // The scheme is edited before the handler opens it, so the handler sees these blocks as part
    // of the channel from the start. The numbers 200 to 202 are the ones the tests later pass to
    // ValuesOf. Without FILTER03 the third filter of a preset has nowhere to go.
    return Open(CopyScheme(testing::kSchemeHal, [](nlohmann::json& s) {
      nlohmann::json& chl = s["structure"]["FACTORY"]["CHL001"];
      chl.erase("FILTER03");
      auto block = [](const char* type, int tipo, int number, nlohmann::json parameters) {
        return nlohmann::json{{"type", type}, {"tipo", tipo}, {"block_n", number}, {"dsp_addr", 0}, {"page", 0},
                              {"parameters", parameters}};
      };
      auto range = [](float value, float min, float max) {
        return nlohmann::json{{"value", value}, {"min", min}, {"max", max}};
      };
      chl["MUTE-1"] = block("MUTE", 15, 200, {{"ON_OFF", range(0, 0, 1)}});
      // The stored value is 1, so a preset that turns polarity to 0 is a real change for this
      // block.
      chl["POLARITY01"] = block("INVERTER", 47, 201, {{"INVERTER", range(1, 0, 1)}});
      // The ranges matter here: with a Max of 5000 for DECAY, a preset's 9000 must arrive as 5000.
      chl["PKCOMP01"] = block("CMP_NO_GAIN_HIRANGE", 61, 202,
                              {{"CURVEADDR", range(0, 0, 0)}, {"CURVA_STD", range(40, 0, 100)},
                               {"HOLD", range(50, 0, 1000)}, {"DECAY", range(800, 0, 5000)}});
    }));
  }

  // The values come from the simulator and not from the handler, in the order of the block's
  // parameters on the bus.
  std::vector<float> ValuesOf(std::uint16_t number) const { return DspBlockOf(number).values; }

  // The type codes are returned in the order they were sent, so a test can check the sequence as
  // well as the last value.
  std::vector<std::uint8_t> TypesSentTo(std::uint16_t number) const {
    std::vector<std::uint8_t> types;
    for (const simboard::Request& r : DspRequests(0x95)) {
      // The block number is sent high byte first and the type code follows it: 0x00 0x36 0x11
      // means block 54, type 17. The outer parentheses are needed because == binds tighter than |.
      if ((r.payload[0] << 8 | r.payload[1]) == number) types.push_back(r.payload[2]);
    }
    return types;
  }
};

// Each record carries a special case: a filter without polarity, type names in several spellings,
// a third filter for a block the channel lacks, a DECAY above its Max, a null threshold, a scalar
// "gain" that matches no block and a polarity of 255.
constexpr std::string_view kPreset = R"({
  "header": {"name": "TW-12", "guid": 12, "rev": 2, "validity": 1},
  "data": {
    "filters": [
      {"frequency": 100, "boost": -3, "q": 1.5, "filterType": "PEAKING"},
      {"frequency": 5000, "boost": 2, "q": 0.7, "polarity": 0, "filterType": "lowpass"},
      {"frequency": 9000, "boost": 0, "q": 0.7, "polarity": 1, "filterType": "HIGHPASS"}
    ],
    "rmsCompressors": [{"rmstc": 60, "hold": 200, "decay": 700, "threshold": -6}],
    "peakCompressors": [{"hold": 30, "decay": 9000, "threshold": null}],
    "scalars": {"mute-1": 1, "gain": -20, "polarity01": 255, "delay01": 2.5}
  }
})";

TEST_F(Presets, APresetReachesEveryBlockTheChannelHas) {
  auto handler = OpenFactory();
  ASSERT_TRUE(handler);
  // The null threshold means CURVA_STD is not sent to this block, so the simulator needs a known
  // 40 in that slot for the whole list to be compared later.
  board_->Edit([](simboard::BoardState& s) { s.dsp.undeclared[202].values = {0, 40, 50, 800}; });
  // The channel is given in lower case, yet the log lines checked below name it CHL001. The -6 is
  // the channel volume, which is written after the preset's own values.
  auto applied = handler->ApplyFactoryPresetStruct(PresetFrom(kPreset), -6, "chl001");
  ASSERT_TRUE(applied) << applied.error().Text();

  // Filters: the type first, then Freq, Boost, Q, Polarity; a filter without polarity writes 1.
  EXPECT_EQ(TypesSentTo(53), (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(ValuesOf(53), (std::vector<float>{100, -3, 1.5f, 1}));
  EXPECT_EQ(TypesSentTo(54), (std::vector<std::uint8_t>{17}));
  EXPECT_EQ(ValuesOf(54), (std::vector<float>{5000, 2, 0.7f}));  // polarity 0: what the DSP held after the type
  EXPECT_EQ(handler->GetFilterType({"FACTORY", "CHL001", "FILTER01"}).value_or(""), "PARAMETRIC_FILTER");
  const std::string logged = Logged();
  EXPECT_THAT(logged, HasSubstr("[INFO] applying preset [ name : TW-12 , rev : 2.000000 , validity : 1.000000 , "
                                "GUID : 12.000000 ]"));
  EXPECT_THAT(logged, HasSubstr("[WARNING] block FILTER03 not found in CHL001 and will not be applied"));
  // Compressors: CURVA_STD 1, RMS 2, HOLD 3, DECAY 4 on the bus; a value out of range is brought in;
  // a field the record lacks is not written.
  EXPECT_EQ(ValuesOf(56), (std::vector<float>{0, -6, 60, 200, 700}));
  // HOLD goes from 50 to 30 and DECAY from 800 to the limit of 5000, while the first two slots
  // keep what was seeded above.
  EXPECT_EQ(ValuesOf(202), (std::vector<float>{0, 40, 30, 5000}));
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "PKCOMP01"}, "CURVA_STD").value_or(0), 40);
  // Scalars by the block's name; a name of no known kind is not applied.
  EXPECT_EQ(ValuesOf(200), (std::vector<float>{1}));
  EXPECT_EQ(ValuesOf(201), (std::vector<float>{0}));  // polarity 255 is 0
  EXPECT_EQ(ValuesOf(57), (std::vector<float>{2.5f}));
  EXPECT_THAT(logged, HasSubstr("block GAIN not found in CHL001 and will not be applied"));
  // Then the channel's volume.
  EXPECT_EQ(ValuesOf(58), (std::vector<float>{-6}));
  // The handler's own structure must follow the write too, otherwise later reads would return the
  // old gain.
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "VOLUME-2"}, "GAIN").value_or(0), -6);
}

// Three types reach block 54: 4 when the bypass makes it parametric, 48 when its own type is
// restored, and 17 for the preset's "lowpass". Writing the preset without the restore would leave
// the block listed as bypassed although it holds live values.
TEST_F(Presets, ABypassedBlockIsRestoredBeforeThePresetWritesIt) {
  auto handler = OpenFactory();
  ASSERT_TRUE(handler);
  ASSERT_TRUE(handler->BypassBlock({"FACTORY", "CHL001", "FILTER02"}));
  ASSERT_TRUE(handler->ApplyFactoryPresetStruct(PresetFrom(kPreset), 0, "CHL001"));
  // Bypassed as a parametric filter, restored as it was (LP_BUTT_FILTER), then the preset's type.
  EXPECT_EQ(TypesSentTo(54), (std::vector<std::uint8_t>{4, 48, 17}));
  // Four values are held here, while the same preset on a block that was not bypassed leaves
  // three.
  EXPECT_EQ(ValuesOf(54), (std::vector<float>{5000, 2, 0.7f, 0}));
  // The bypass is recorded in two places, the map and the flag in the block, and both have to be
  // cleared.
  EXPECT_TRUE(handler->GetBypassedMap().empty());
  EXPECT_FALSE(handler->GetBlockStructure({"FACTORY", "CHL001", "FILTER02"})->Bypass);
  EXPECT_THAT(Logged(), HasSubstr("[WARNING] block [CHL001]FILTER02 bypassed, removing it from bypassed map"));
}

// An apply is not rolled back: FILTER01 keeps its new values, FILTER02 keeps its old ones, and the
// scalars and the volume are not reached.
TEST_F(Presets, ARefusedWriteEndsTheApplyAndKeepsWhatWasWritten) {
  auto handler = OpenFactory();
  ASSERT_TRUE(handler);
  // The DSP knows FILTER01 only: the first write to FILTER02 is refused.
  board_->Edit([](simboard::BoardState& s) { s.dsp.blocks[53] = {}; });
  // Both filter types are the ones the scheme already gives these blocks, so the first refused
  // write is the frequency of FILTER02 and the error names Freq.
  auto applied = handler->ApplyFactoryPresetStruct(PresetFrom(R"({"data": {"filters": [
      {"frequency": 100, "boost": -3, "q": 1.5, "polarity": 1, "filterType": "HP_BUTT_FILTER"},
      {"frequency": 5000, "boost": 2, "q": 0.7, "polarity": 0, "filterType": "LP_BUTT_FILTER"}],
      "scalars": {"delay01": 3}}})"),
                                                   -6, "CHL001");
  ASSERT_FALSE(applied);
  // The text is built in layers: the apply puts "error setting" in front of the message of the
  // parameter write, which itself ends in the DSP's error name. That is why the block and value
  // appear twice.
  EXPECT_EQ(applied.error().Text(),
            "error setting section[FACTORY]channel[CHL001]block[FILTER02].Freq = 5000.000000 : "
            "setting section[FACTORY]channel[CHL001]block[FILTER02].Freq = 5000.000000 : PARAM_UNKNOWNBLOCK_ERR");
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error applying preset : error setting section[FACTORY]"));
  EXPECT_EQ(board_->State().dsp.blocks[53].values, (std::vector<float>{100, -3, 1.5f}));  // POLARITY was already 1
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "FILTER01"}, "freq").value_or(0), 100);
  // The refused 5000 must not enter the handler's structure, which still holds the scheme's 20000.
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "FILTER02"}, "freq").value_or(0), 20000);
  // The fallback of -1 differs from the expected 0, so a parameter that cannot be read fails the
  // check instead of passing as zero.
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "DELAY01"}, "delay").value_or(-1), 0);  // not reached
  EXPECT_FLOAT_EQ(handler->GetParameter({"FACTORY", "CHL001", "VOLUME-2"}, "gain").value_or(-1), 0);
}

TEST_F(Presets, ReadingAChannelGivesItsFiltersCompressorsAndScalars) {
  auto handler = Open(CopyScheme(testing::kSchemeHal, [](nlohmann::json& s) {
    nlohmann::json& chl = s["structure"]["FACTORY"]["CHL001"];
    // This is a copy, so setting its gain to -4 leaves VOLUME-2 as it was, and the two volumes can
    // be told apart in the result.
    nlohmann::json volume = chl["VOLUME-2"];
    volume["parameters"]["GAIN"]["value"] = -4;
    // The right side is built from copies before the channel is replaced, which is why it can
    // still read blocks from the channel it overwrites.
    chl = {{"FILTER01", chl["FILTER01"]}, {"VOLUME-2", chl["VOLUME-2"]}, {"VOLUME", volume}};
    chl["FILTER01"]["parameters"].erase("Q");
    // A volume block with no GAIN makes the later read of CHL002 fail partway.
    s["structure"]["FACTORY"]["CHL002"]["VOLUME03"] = {{"type", "OUTPUT_LEVEL"}, {"parameters", nlohmann::json::object()}};
  }));
  ASSERT_TRUE(handler);
  auto read = handler->ReadFactoryPresetChannel("chl001");
  ASSERT_FALSE(read.error) << read.error->Text();
  // This reference and the one to the filter point into read, which is assigned again further
  // down, so they are only meant for the checks before that.
  const FactoryPresetStruct& preset = read.preset;
  EXPECT_EQ(preset.Header.Name, "FACTORY_CHL001");
  ASSERT_EQ(preset.Data.Filters->size(), 1u);
  const FilterBlock& filter = preset.Data.Filters->front();
  EXPECT_EQ(filter.FilterType, "HP_BUTT_FILTER");
  EXPECT_EQ(filter.Frequency, 40.0f);
  EXPECT_EQ(filter.Q, 0.0f);  // a parameter the block lacks reads as 0
  EXPECT_EQ(filter.Polarity, 1.0f);
  EXPECT_EQ(*preset.Data.Scalars, (ScalarMap{{"VOLUME", -4.0f}}));  // VOLUME-2 holds "-"
  EXPECT_TRUE(preset.Data.RmsCompressors->empty());

  // The whole hardware channel: RMSCMP01 and DELAY01 too; the RBACK taps are skipped.
  read = handler->ReadFactoryPresetChannel("CHL002");
  // The result carries an error and a preset side by side: a read that fails still hands over what
  // it had collected up to then.
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->Text(), "cannot find parameter GAIN in block {Section:FACTORY Channel:CHL002 Block:VOLUME03}");
  ASSERT_EQ(read.preset.Data.RmsCompressors->size(), 1u);
  EXPECT_EQ(read.preset.Data.RmsCompressors->front().Rmstc, 50.0f);
  EXPECT_EQ(read.preset.Data.RmsCompressors->front().Threshold, 0.0f);
  EXPECT_EQ(*read.preset.Data.Scalars, (ScalarMap{{"DELAY01", 0.0f}}));  // read before VOLUME03 failed
  EXPECT_EQ(read.preset.Data.Filters->size(), 3u);

  EXPECT_TRUE(handler->ReadFactoryPresetChannel("CHL009").error);
  // The free function works on a structure passed to it, here a copy taken from the handler, so it
  // needs no access to the DSP.
  EXPECT_EQ(returnPeakPresetFromInMemory({"FACTORY", "CHL001", "PKCOMP09"}, handler->deepCopyDspStruct()).error().Text(),
            "cannot find block {Section:FACTORY Channel:CHL001 Block:PKCOMP09}");
}

// A frequency of 0 must count as present while an absent boost must not, because an apply skips
// fields that a record lacks. If both read as 0, a sparse preset would overwrite values it never
// mentioned.
TEST(PresetRecord, OptionalValuesAreToldFromZeroAndKeysMatchInAnyCase) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"exact keys", R"({"data": {"filters": [{"frequency": 0, "filterType": "PEAKING"}]}})", ""},
      {"keys in another case", R"({"DATA": {"Filters": [{"FREQUENCY": 0, "filtertype": "PEAKING"}]}})", ""},
      {"a wrong type", R"({"data": {"filters": [{"frequency": "0"}]}})",
       "json: cannot unmarshal string into field frequency of type float32"},
      {"a negative family", R"({"header": {"family": -1}})",
       "json: cannot unmarshal number -1 into field family of type uint32"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps a field decoded by one from being taken for the result of
    // the next.
    FactoryPresetStruct preset;
    auto decoded = jsontext::Unmarshal(c.text, preset);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(decoded.error().Text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().Text();
    ASSERT_TRUE(preset.Data.Filters) << c.name;
    const FilterBlock& filter = preset.Data.Filters->front();
    EXPECT_EQ(filter.Frequency, 0.0f) << c.name;  // present, and zero
    EXPECT_FALSE(filter.Boost) << c.name;         // absent
    EXPECT_EQ(filter.FilterType, "PEAKING") << c.name;
    // Whole groups left out of the text stay unset too, which differs from a group that is present
    // and empty.
    EXPECT_FALSE(preset.Data.Scalars) << c.name;
    EXPECT_FALSE(preset.Header.Linked) << c.name;
  }
}

}  // namespace
}  // namespace dsp
