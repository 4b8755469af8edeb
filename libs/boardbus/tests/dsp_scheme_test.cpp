// The DSP scheme model: its JSON both ways, decoding, the tables and the lookups.

#include "boardbus/dsp/scheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "basekit/files.h"
#include "boardbus/dsp/bypass.h"
#include "boardbus/dsp/handler.h"

namespace dsp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The paths below are built from this string. Constants of one file are initialised from top to
// bottom, so it has to stay first.
const std::string kSource = VANTREL_SOURCE_DIR;
const std::string kSimhalScheme = kSource + "/testkit/simhal/fixtures/scheme.json";
const std::string k4x4Scheme = kSource + "/testkit/simboard/fixtures/scheme-4x4.json";
const std::string kFixtures = kSource + "/libs/boardbus/tests/fixtures/";

// An unreadable file yields a text that names its path, so a failed comparison shows which file
// was not found.
std::string Read(const std::string& path) { return basekit::ReadFile(path).value_or("<missing " + path + ">"); }

// One logger is shared by the calls and lives until the program ends, so returning a reference is
// sound. Its sink drops the lines.
basekit::Logger& Silent() {
  static basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  return log;
}

// As the check inside does not end the test, a scheme that fails to decode still comes back as a
// structure, and the caller's own checks then run on it.
Structure Decoded(const std::string& path) {
  Structure structure;
  auto decoded = DecodeDspStruct(Read(path), structure, {}, Silent());
  EXPECT_TRUE(decoded) << decoded.error().Text();
  return structure;
}

TEST(SchemeText, EachFixtureIsWrittenBackToItsFixedText) {
  struct Case {
    std::string scheme;
    std::string golden;
  };
  const Case cases[] = {{kSimhalScheme, kFixtures + "simhal-scheme.golden"}, {k4x4Scheme, kFixtures + "scheme-4x4.golden"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    auto text = SchemeText(Decoded(c.scheme));
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, Read(c.golden));
    EXPECT_EQ(text->find("POINTSPAGE"), std::string::npos);
    EXPECT_EQ(text->find("parametersOrder"), std::string::npos);
    EXPECT_NE(text->find("\"value\":0.7,"), std::string::npos);
  }
}

TEST(SchemeDecoding, MemberNamesInAnyCaseAndUnknownMembers) {
  // The numbers sit at useful edges: 65535 is the largest value a 16-bit dsp_addr can hold. The
  // members "extra" and "note" are unknown and must be passed over without an error.
  Structure s;
  ASSERT_TRUE(DecodeDspStruct(R"({"ProjectName":"P","FS":44100,"extra":[1],"STRUCTURE":{"INPUT":{"CHL001":{"VOLUME01":
      {"TYPE":"OUTPUT_LEVEL","Tipo":0,"Block_N":7,"DSP_ADDR":65535,"Page":1,"Parameters":{"GAIN":{"Value":-6,"MIN":-144,"max":12}},"Bypass":true,"note":"x"}}}}})",
                              s, {}, Silent()));
  EXPECT_EQ(s.ProjectName, "P");
  EXPECT_EQ(s.FS, 44100);
  // The [] lookups create an empty block if a name was not decoded, so a lost section shows up as
  // a wrong Block_n below.
  const BlockStructure& b = s.Sections["INPUT"]["CHL001"]["VOLUME01"];
  EXPECT_EQ(b.Block_n, 7u);
  EXPECT_EQ(b.Dsp_addr, 65535);
  EXPECT_TRUE(b.Bypass);
  EXPECT_FLOAT_EQ(b.Parameters.at("GAIN").Value, -6.0f);
}

TEST(SchemeDecoding, WrongTypesAndNumbersOutOfRangeAreRefusedAndNothingIsUsed) {
  struct Case {
    std::string_view block;
    std::string_view error;
  };
  // The first three rows leave the range of the field's type: 300 is above 255, 70000 is above
  // 65535, and -1 does not fit an unsigned field. The last two have the wrong kind of value.
  const Case cases[] = {
      {R"({"tipo":300})", "json: cannot unmarshal number 300 into field tipo of type uint8"},
      {R"({"dsp_addr":70000})", "json: cannot unmarshal number 70000 into field dsp_addr of type uint16"},
      {R"({"block_n":-1})", "json: cannot unmarshal number -1 into field block_n of type uint32"},
      {R"({"parameters":{"GAIN":{"value":"loud"}}})", "json: cannot unmarshal string into field value of type float32"},
      {R"({"type":4})", "json: cannot unmarshal number into field type of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Structure s;
    s.ProjectName = "before";
    // The project name stands before the bad block, so a decoder that wrote straight into the
    // caller's structure would already have changed it to "after" when it met the error.
    const std::string scheme = R"({"projectname":"after","structure":{"INPUT":{"CHL001":{"B":)" + std::string(c.block) + "}}}}";
    std::vector<std::string> lines;
    basekit::Logger log(basekit::LogStyle::kLeveled, [&](std::string_view line) { lines.emplace_back(line); });
    auto decoded = DecodeDspStruct(scheme, s, {}, log);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().Text(), c.error);
    EXPECT_EQ(s.ProjectName, "before");  // a scheme that failed is never used
    // The failure is logged once, with the same text that the caller gets.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR] error decoding JSON file: " + std::string(c.error)), std::string::npos);
  }
}

// The order decides which position a parameter has on the bus, so a wrong row would send a value
// to the wrong slot. Blocks with no matching row get an empty order.
TEST(SchemeDecoding, ParameterOrdersComeFromTheFirstMatchingRow) {
  const Structure s = Decoded(k4x4Scheme);
  const ChannelStructure& factory = s.Sections.at("FACTORY").at("CHL001");
  EXPECT_THAT(factory.at("FILTER01").parametersOrder, ElementsAre("FREQ", "BOOST", "Q", "POLARITY"));
  // "filter" and "limit" both in the name: the first row, "filter", decides.
  EXPECT_THAT(factory.at("FILTERLIMIT01").parametersOrder, ElementsAre("FREQ", "BOOST", "Q", "POLARITY"));
  EXPECT_THAT(factory.at("PKCOMP01").parametersOrder,
              ElementsAre("CURVEADDR", "CURVA_STD", "HOLD", "DECAY", "RATIO", "KWIDTH"));
  EXPECT_FALSE(factory.at("PKCOMP01").Parameters.contains("POINTSPAGE"));
  EXPECT_THAT(factory.at("ROUTER01").parametersOrder, ElementsAre("OUTGAIN", "INPSEL"));
  EXPECT_THAT(factory.at("MIXER01").parametersOrder, IsEmpty());    // two parameters, no row
  EXPECT_THAT(factory.at("SW01").parametersOrder, IsEmpty());       // one parameter
  // The lookup can also be made by block name alone, without a decoded block.
  EXPECT_THAT(ParameterOrderFor("LIMITER01"), ElementsAre("RMS", "DECAY", "THRESHOLDADDR", "CURVA_STD"));
}

TEST(SchemeTables, FilterTypesBothWaysAndTheBlockTypes) {
  struct Case {
    std::string_view name;
    int code;  // -1: refused
  };
  // Several names share a code, such as "peaking" and "PARAMETRIC_FILTER" for 4, so going from
  // name to code and back may give another name than the one put in.
  const Case names[] = {{"peaking", 4}, {"PARAMETRIC_FILTER", 4}, {"LowShelving", 2}, {"HS_FILTER", 3},
                        {"hpbutterworth", 16}, {"LP_BUTT_FILTER", 48}, {"BP_FILTER", 6}, {"notch", -1}};
  for (const Case& c : names) {
    auto code = getFilterTypeValueFromString(c.name);
    if (c.code < 0) {
      // The expected text names 'notch' itself, so a second refused row would need its own text.
      EXPECT_EQ(code.error().Text(), "filter name 'notch' not valid");
    } else {
      // No row expects 0, so a name that is refused by mistake fails here.
      EXPECT_EQ(code.value_or(0), c.code) << c.name;
    }
  }
  EXPECT_EQ(getFilterStringFromValue(4).value_or(""), "PARAMETRIC_FILTER");
  EXPECT_EQ(getFilterStringFromValue(17).value_or(""), "LP_FILTER");
  EXPECT_EQ(getFilterStringFromValue(49).error().Text(), "filter 49 not found");
  EXPECT_EQ(BlockTypeName(68).value_or(""), "SWITCH_SW_NOSLEW");
  EXPECT_EQ(BlockTypeName(99).value_or(""), "PARAMETRIC_EQ");
  EXPECT_FALSE(BlockTypeName(1));
  EXPECT_TRUE(IsNeverWritten("curveaddr"));
  EXPECT_TRUE(IsNeverWritten("POINTSPAGE"));
  EXPECT_FALSE(IsNeverWritten("GAIN"));
  EXPECT_TRUE(isFirBlock("FIR01"));
  // Having "FIR" somewhere in the name is not enough to count as a FIR block.
  EXPECT_FALSE(isFirBlock("XFIR"));
  EXPECT_TRUE(isSwitchBlock("SW01"));
  EXPECT_TRUE(contains({"Gain", "Q"}, "gain"));
  // Case is ignored, but the whole name has to match: "gai" does not find "Gain".
  EXPECT_FALSE(contains({"Gain"}, "gai"));
}

// The messages show the names in upper case although they were passed in lower case, because they
// are converted before the lookup. The space at the end of each text is part of it.
TEST(SchemeLookups, FreeFormsUpperCaseTheNamesAndSayWhatIsMissing) {
  const Structure s = Decoded(kSimhalScheme);
  auto channel = GetChannelStructure("input", "chl001", "", s);
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->contains("FILTER01"));
  EXPECT_EQ(GetChannelStructure("input", "chl009", "", s).error().Text(), "channel 'CHL009' doesn't exist in section[INPUT] ");
  auto block = GetBlockStructure("output", "chl001", "volume01", s);
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)->Tipo, 0);
  EXPECT_EQ(GetBlockStructure("output", "chl001", "nothing", s).error().Text(),
            "block 'NOTHING' doesn't exist in section[OUTPUT]channel[CHL001] ");
}

}  // namespace
}  // namespace dsp
