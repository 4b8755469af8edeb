// Whole-section operations over the simulated DSP: checked and unchecked application, reading a
// channel back, copying blocks, resetting blocks, and one equaliser setting on several filters.

#include <gmock/gmock.h>

#include "dsp_fixture.h"

namespace dsp {
namespace {

using ::testing::HasSubstr;
using wirebus::Bytes;

// The limits are left at 0 because these blocks only carry values to apply. A gain of -5 still
// arrives as -5 in the tests below, so the zero limits given here are not what bounds it.
BlockStructure Given(std::string type, std::map<std::string, float> values) {
  BlockStructure block;
  block.Type = std::move(type);
  for (const auto& [name, value] : values) block.Parameters[name] = {value, 0, 0};
  return block;
}

nlohmann::json Range(float value, float min, float max) { return {{"value", value}, {"min", min}, {"max", max}}; }

// Unlike the helper above, this one builds a block for the scheme file itself, where the limits do
// count.
nlohmann::json Block(const char* type, int tipo, int number, nlohmann::json parameters) {
  return {{"type", type}, {"tipo", tipo}, {"block_n", number}, {"dsp_addr", 0}, {"page", 0}, {"parameters", parameters}};
}

// The empty class only gives these tests a suite name of their own on top of the shared simulator
// fixture.
class Sections : public testing::DspOverSimBoard {};

// The checked apply has two stages. It first compares the names of the whole section with the
// scheme and sends nothing if one is unknown, then it writes block by block and returns at the
// first refusal.
TEST_F(Sections, TheCheckedApplySendsNothingOnAMismatchAndStopsAtTheFirstFailure) {
  auto handler = Open(CopyScheme(testing::kScheme4x4));
  ASSERT_TRUE(handler);
  struct Case {
    std::string section;
    SectionChannels channels;
    std::string error;
  };
  // Names are compared exactly here, so "chl001" and "factory" are refused. The third case has a
  // valid CHL001 in front of the bad CHL002, which shows that the comparison covers the whole
  // section before the first write.
  const Case cases[] = {
      {"INPUT", {{"CHL009", {{"VOLUME01", Given("", {{"GAIN", -5}})}}}}, "error : cannot find channel CHL009 in section INPUT"},
      {"INPUT", {{"chl001", {{"VOLUME01", Given("", {{"GAIN", -5}})}}}}, "error : cannot find channel chl001 in section INPUT"},
      {"INPUT",
       {{"CHL001", {{"VOLUME01", Given("", {{"GAIN", -5}})}}}, {"CHL002", {{"NOPE", Given("", {{"GAIN", -5}})}}}},
       "error : cannot find block NOPE in section[INPUT]channel[CHL002]"},
      {"factory", {{"CHL001", {{"MIXER01", Given("", {{"GAIN", -5}})}}}}, "error : section factory not found"},
  };
  for (const Case& c : cases) {
    // The recorded requests are cleared so that the emptiness check below speaks for this case
    // alone.
    board_->ClearRequests();
    auto applied = handler->ApplySectionOnDsp(c.section, c.channels);
    ASSERT_FALSE(applied) << c.error;
    EXPECT_EQ(applied.error().Text(), c.error);
    EXPECT_TRUE(board_->Requests().empty()) << c.error;
  }
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] section INPUT received with GRPC is different from the one onboard"));

  // The DSP refuses INPUT/CHL001's filter: its volume and the next channel are not written.
  board_->Edit([](simboard::BoardState& s) {
    // Listing some blocks makes the simulator refuse the numbers left out, among them the one of
    // CHL001's filter. 104 is the volume of CHL002, as the check on its value below shows.
    for (std::uint16_t number : {101, 104, 105}) s.dsp.blocks[number] = {};
  });
  const SectionChannels input = {
      {"CHL001", {{"FILTER01", Given("PARAMETRIC_FILTER", {{"FREQ", 500}, {"BOOST", 3}})},
                  {"VOLUME01", Given("OUTPUT_LEVEL", {{"GAIN", -5}})}}},
      {"CHL002", {{"VOLUME01", Given("OUTPUT_LEVEL", {{"GAIN", -6}})}}},
  };
  auto applied = handler->ApplySectionOnDsp("INPUT", input);
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Text(), HasSubstr("PARAM_UNKNOWNBLOCK_ERR"));
  // A read that fails gives 1 here, not the expected 0, so it cannot pass for an untouched gain.
  EXPECT_FLOAT_EQ(handler->GetParameter({"INPUT", "CHL001", "VOLUME01"}, "GAIN").value_or(1), 0);
  EXPECT_FLOAT_EQ(handler->GetParameter({"INPUT", "CHL002", "VOLUME01"}, "GAIN").value_or(1), 0);

  // Unchecked, the failure is logged and the rest is written.
  ASSERT_TRUE(handler->ApplySectionOnDspNoErrorCheck("input", input));
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error setting block {Section:INPUT Channel:CHL001 Block:FILTER01} ("));
  EXPECT_FLOAT_EQ(handler->GetParameter({"INPUT", "CHL001", "VOLUME01"}, "GAIN").value_or(1), -5);
  EXPECT_FLOAT_EQ(handler->GetParameter({"INPUT", "CHL002", "VOLUME01"}, "GAIN").value_or(1), -6);
  // The simulator is checked as well as the handler, since a gain held only in the structure would
  // not mean that it was sent.
  EXPECT_EQ(board_->State().dsp.blocks[104].values, (std::vector<float>{-6}));

  // The unchecked apply upper-cases the section; a missing one is still an error.
  EXPECT_TRUE(handler->ApplySectionOnDspNoErrorCheck("factory", {{"CHL001", {}}}));
  EXPECT_EQ(handler->ApplySectionOnDspNoErrorCheck("nothing", {}).error().Text(), "error : section NOTHING not found");
}

// In a matrix channel without mute blocks, MUTE-2 is turned into the gain of RTCRS-2, matched by
// the number after the dash. Mute 1 becomes -144 and mute 0 becomes 0.
TEST_F(Sections, AMuteOfAMatrixWithoutMutesSetsItsCrosspointGain) {
  auto handler = Open(CopyScheme(testing::kScheme4x4, [](nlohmann::json& s) {
    nlohmann::json& chl = s["structure"]["MATRIX"]["CHL001"];
    // The blocks are copied under the names with a dash before the old names are erased. The start
    // gains of -30 and -144 differ from the expected results, so both writes can be seen.
    chl["RTCRS-1"] = chl["RTCRS01"];
    chl["RTCRS-2"] = chl["RTCRS02"];
    chl["RTCRS-2"]["parameters"]["GAIN"]["value"] = -30;
    chl["RTCRS-1"]["parameters"]["GAIN"]["value"] = -144;
    chl.erase("RTCRS01");
    chl.erase("RTCRS02");
  }));
  ASSERT_TRUE(handler);
  const BlockInfo two{"MATRIX", "CHL001", "RTCRS-2"};
  ASSERT_TRUE(handler->BypassBlock(two));  // taken out of bypass before the gain is set
  ASSERT_TRUE(handler->ApplySectionOnDspNoErrorCheck(
      "matrix", {{"CHL001", {{"MUTE-2", Given("MUTE", {{"ON_OFF", 1}})}, {"MUTE-1", Given("MUTE", {{"ON_OFF", 0}})}}}}));
  EXPECT_FLOAT_EQ(handler->GetParameter(two, "GAIN").value_or(0), -144);
  EXPECT_FLOAT_EQ(handler->GetParameter({"MATRIX", "CHL001", "RTCRS-1"}, "GAIN").value_or(-1), 0);
  EXPECT_EQ(DspBlockOf(112).values, (std::vector<float>{-144}));
  // Taking a mute off sets the gain to 0 and does not bring back an earlier level.
  EXPECT_EQ(DspBlockOf(111).values, (std::vector<float>{0}));
  EXPECT_TRUE(handler->GetBypassedMap().empty());
  EXPECT_FALSE(handler->GetBlockStructure(two)->Bypass);
  EXPECT_THAT(Logged(), HasSubstr("setting block {Section:MATRIX Channel:CHL001 Block:RTCRS-2}.GAIN to -144.000000 "
                                  "instead of MUTE-2 1"));
}

// Values come from the DSP while names and limits come from the scheme. The result is a separate
// copy: neither the handler's structure nor the scheme file may change because of the read.
TEST_F(Sections, AChannelReadFromTheDspGivesItsValuesAndChangesNothing) {
  const std::string path = CopyScheme(testing::kSchemeHal);
  // The text is taken before the handler opens the file, so it can be compared with what is left
  // after the handler is gone.
  const std::string before = *basekit::ReadFile(path);
  auto handler = Open(path);
  ASSERT_TRUE(handler);
  board_->Edit([](simboard::BoardState& s) {
    auto& d = s.dsp.undeclared;
    d[25].values = {-20};
    d[26].values = {1};
    d[27].values = {0};
    d[28].values = {7};
    // The type code is set apart from the values, since a filter's type is read back as well: 3 is
    // returned as HS_FILTER and 17 as LP_FILTER, whatever the scheme says.
    d[29] = {.values = {300, 2, 1.25f, 1}, .filter_type = 3};
    d[30] = {.values = {5000, -1, 0.5f, 0}, .filter_type = 17};
    d[31].values = {20, 300, 0, -3};
  });
  auto read = handler->ReadSectionChannelFromRealDsp("output", "chl001");
  ASSERT_TRUE(read) << read.error().Text();
  ASSERT_EQ(read->size(), 7u);
  EXPECT_FLOAT_EQ(read->at("VOLUME01").Parameters.at("GAIN").Value, -20);
  EXPECT_FLOAT_EQ(read->at("VOLUME01").Parameters.at("GAIN").Min, -144);  // the limits are the scheme's
  EXPECT_FLOAT_EQ(read->at("MUTE01").Parameters.at("ON_OFF").Value, 1);
  EXPECT_FLOAT_EQ(read->at("DELAY01").Parameters.at("DELAY").Value, 7);
  EXPECT_EQ(read->at("FILTER01").Type, "HS_FILTER");
  EXPECT_FLOAT_EQ(read->at("FILTER01").Parameters.at("Q").Value, 1.25f);
  EXPECT_EQ(read->at("FILTER02").Type, "LP_FILTER");
  // The limiter's parameters are ordered RMS, DECAY, THRESHOLDADDR, CURVA_STD, so the fourth of
  // the values {20, 300, 0, -3} belongs to CURVA_STD.
  EXPECT_FLOAT_EQ(read->at("LIMITER01").Parameters.at("CURVA_STD").Value, -3);
  EXPECT_THAT(Logged(), HasSubstr("[INFO] DSP READ PARAMETER FILTER02.BOOST"));

  // The valorized structure is as it was.
  auto stored = handler->ReadSectionChannel("output", "chl001");
  ASSERT_TRUE(stored);
  // The DSP answered -20 a moment ago, but the structure still holds its own 0.
  EXPECT_FLOAT_EQ(stored->at("VOLUME01").Parameters.at("GAIN").Value, 0);
  EXPECT_EQ(stored->at("FILTER01").Type, "PARAMETRIC_FILTER");
  // This message repeats the names as they were passed, whereas the read from the DSP reports them
  // in upper case.
  EXPECT_EQ(handler->ReadSectionChannel("output", "chl009").error().Text(),
            "error: channel chl009 not found in section output");

  // One failed read gives its error and no channel.
  board_->ScriptOnce(0x88, 0x98, simboard::Answer::Data({}, 0x21));
  // A single refused request is enough to fail the whole channel, so a caller does not get a mix
  // of read and unread blocks.
  read = handler->ReadSectionChannelFromRealDsp("OUTPUT", "CHL001");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "PARAM_PARAMETER_ERR");
  EXPECT_EQ(handler->ReadSectionChannelFromRealDsp("OUTPUT", "CHL009").error().Text(),
            "channel 'CHL009' doesn't exist in section[OUTPUT] ");

  // The handler is destroyed first, so that anything it might write on closing would be in the
  // file when the texts are compared.
  handler.reset();
  EXPECT_EQ(basekit::ReadFile(path).value_or(""), before);
}

TEST_F(Sections, ACopyWritesTheFilterAndDelayBlocksOfTheSource) {
  // The source is made to differ from the destination in each value checked below. Its volume
  // differs too, to show that it stays behind.
  auto handler = Open(CopyScheme(testing::kSchemeHal, [](nlohmann::json& s) {
    nlohmann::json& chl = s["structure"]["OUTPUT"]["CHL001"];
    chl["FILTER01"]["type"] = "HS_FILTER";
    chl["FILTER01"]["tipo"] = 3;
    chl["FILTER01"]["parameters"]["FREQ"]["value"] = 300;
    chl["FILTER02"]["parameters"]["BOOST"]["value"] = -4;
    chl["DELAY01"]["parameters"]["DELAY"]["value"] = 12;
    chl["VOLUME01"]["parameters"]["GAIN"]["value"] = -9;
  }));
  ASSERT_TRUE(handler);
  // Section and channel pick the source, and the block name in it does not narrow the copy:
  // FILTER02 and the delay are copied as well. The list selects by kind or by full name, and
  // VOLUME in it has no effect.
  auto copied = handler->CopySectionChannel({"output", "chl001", "filter01"}, "chl002", {"FILTER", "DELAY", "VOLUME", "FILTER01"});
  ASSERT_TRUE(copied) << copied.error().Text();
  const BlockInfo filter{"OUTPUT", "CHL002", "FILTER01"};
  EXPECT_EQ(handler->GetFilterType(filter).value_or(""), "HS_FILTER");
  EXPECT_EQ(DspBlockOf(36).filter_type, 3);
  EXPECT_FLOAT_EQ(handler->GetParameter(filter, "FREQ").value_or(0), 300);
  EXPECT_FLOAT_EQ(DspBlockOf(36).values.at(0), 300);
  EXPECT_FLOAT_EQ(handler->GetParameter({"OUTPUT", "CHL002", "FILTER02"}, "BOOST").value_or(0), -4);
  EXPECT_FLOAT_EQ(handler->GetParameter({"OUTPUT", "CHL002", "DELAY01"}, "DELAY").value_or(0), 12);
  EXPECT_FLOAT_EQ(handler->GetParameter({"OUTPUT", "CHL002", "VOLUME01"}, "GAIN").value_or(1), 0);  // not copied
  const std::string logged = Logged();
  const std::string twice = "copying section[OUTPUT]channel[CHL002]Block[FILTER01]";
  // The second search starts one character after the first hit. With no hit at all, npos + 1 wraps
  // to 0 and the search finds nothing again, so the check fails in that case too.
  EXPECT_NE(logged.find(twice, logged.find(twice) + 1), std::string::npos);  // matched by two entries
  EXPECT_THAT(logged, HasSubstr("[INFO] copy of section[OUTPUT]channel[CHL001] on section[OUTPUT]channel[CHL002] finished"));

  struct Case {
    BlockInfo source;
    std::string destination;
    std::string error;
  };
  // The destination is a channel of the source's section, so the last message names OUTPUT
  // although the caller passed just a channel.
  const Case cases[] = {
      {{"nothing", "chl001", ""}, "chl002", "error : cannot find section to copy NOTHING"},
      {{"output", "chl009", ""}, "chl002", "error : cannot find channel to copy section[OUTPUT]channel[CHL009]"},
      {{"output", "chl001", ""}, "chl009", "error : invalid destination section[OUTPUT]channel[CHL009]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handler->CopySectionChannel(c.source, c.destination, {"FILTER"}).error().Text(), c.error);
  }
  EXPECT_EQ(handler->CountSectionChannels("OUTPUT").value_or(0), 4);
  // Counting takes the section name exactly as given, unlike the copy above, which accepts lower
  // case.
  EXPECT_EQ(handler->CountSectionChannels("output").error().Text(), "section output not found");
}

TEST_F(Sections, AResetPutsEachKindOfBlockBackToItsDefault) {
  // The added blocks start away from their defaults, for example a polarity of 0 where the default
  // is 1, so that the reset has something to change.
  auto handler = Open(CopyScheme(testing::kScheme4x4, [](nlohmann::json& s) {
    nlohmann::json& chl = s["structure"]["FACTORY"]["CHL001"];
    chl["POLARITY-1"] = Block("INVERTER", 47, 150, {{"INVERTER", Range(0, 0, 1)}});
    chl["DELAY01"] = Block("DELAY", 11, 151, {{"DELAY", Range(5, 0, 500)}});
    chl["MUTE01"] = Block("MUTE", 15, 152, {{"ON_OFF", Range(1, 0, 1)}});
    chl["VOLUME01"] = Block("OUTPUT_LEVEL", 0, 153, {{"GAIN", Range(-20, -144, 12)}});
    // Type and parameter are the same as for VOLUME01, but the reset refuses this block: its kind
    // is taken from the name, not from the type.
    chl["GAIN-X"] = Block("OUTPUT_LEVEL", 0, 154, {{"GAIN", Range(-20, -144, 12)}});
    chl["ROUTER01"]["parameters"]["OUTGAIN"]["value"] = -3;
    chl["PKCOMP01"]["parameters"]["HOLD"]["value"] = 7;
  }));
  ASSERT_TRUE(handler);
  // A bypassed filter checks the extra step of the reset, which has to take the block out of
  // bypass.
  ASSERT_TRUE(handler->BypassBlock({"FACTORY", "CHL001", "FILTER01"}));
  struct Case {
    std::string block;
    std::map<std::string, float> values;
    std::string type;  // empty: not looked at
  };
  const Case cases[] = {
      {"POLARITY-1", {{"INVERTER", 1}}, ""},
      {"DELAY01", {{"DELAY", 0}}, ""},
      {"MUTE01", {{"ON_OFF", 0}}, ""},
      {"VOLUME01", {{"GAIN", 0}}, ""},
      {"FILTER01", {}, "PARAMETRIC_FILTER"},
      {"PKCOMP01", {{"CURVA_STD", 40}, {"DECAY", 800}, {"HOLD", 50}}, ""},
      {"ROUTER01", {{"INPSEL", 0}, {"OUTGAIN", 0}}, ""},
      {"SIGDTC01", {{"THRESHOLD", -60}, {"TRIGTIME", 2}}, ""},
      {"NOISEG01", {{"THRESHOLD", -100}, {"TRIGTIME", 2}}, ""},
  };
  for (const Case& c : cases) {
    const BlockInfo info{"factory", "chl001", c.block};
    // The block is copied before the reset, because the old values decide below whether a write
    // was due.
    const BlockStructure before = *handler->GetCompleteBlock(info);
    auto reset = handler->ResetBlock(info);
    ASSERT_TRUE(reset) << c.block << ": " << reset.error().Text();
    for (const auto& [parameter, value] : c.values) {
      EXPECT_FLOAT_EQ(reset->Parameters.at(parameter).Value, value) << c.block << "." << parameter;
      // A value already at its default is not sent, so the simulator may hold nothing to compare
      // for it.
      if (before.Parameters.at(parameter).Value == value) continue;  // nothing to send
      // The parameter's number is its index in the block's values. For PKCOMP01, HOLD follows
      // CURVEADDR and CURVA_STD, so it is at index 2.
      EXPECT_FLOAT_EQ(DspBlockOf(static_cast<std::uint16_t>(reset->Block_n))
                          .values.at(*handler->getParamNumberFromName(info, parameter)),
                      value)
          << c.block << "." << parameter;
    }
    if (!c.type.empty()) {
      EXPECT_EQ(reset->Type, c.type) << c.block;
    }
    EXPECT_FALSE(reset->Bypass) << c.block;
  }
  EXPECT_TRUE(handler->GetBypassedMap().empty());  // the filter was taken out of bypass first
  EXPECT_EQ(handler->ResetBlock({"FACTORY", "CHL001", "GAIN-X"}).error().Text(), "error: invalid block GAIN-X");
  EXPECT_EQ(handler->ResetBlock({"FACTORY", "CHL001", "NOPE"}).error().Text(),
            "error : cannot find {Section:FACTORY Channel:CHL001 Block:NOPE}");
  // The loop above left the delay at 0. Without a new value the reset would have nothing to send,
  // and the scripted refusal would not be met.
  ASSERT_TRUE(handler->SetParameter({"FACTORY", "CHL001", "DELAY01"}, "DELAY", 9));
  board_->ScriptOnce(0x88, 0x97, simboard::Answer::Result(0x21));
  EXPECT_EQ(handler->ResetBlock({"FACTORY", "CHL001", "DELAY01"}).error().Text(),
            "error: cannot set block default values setting section[FACTORY]channel[CHL001]block[DELAY01].DELAY = "
            "0.000000 : PARAM_PARAMETER_ERR");
}

// One 0xAB request replaces a series of single writes. The filters are checked before it is sent,
// so one unsuitable block stops the command for all of them.
TEST_F(Sections, OneEqualiserSettingGoesToSeveralFiltersInOneCommand) {
  auto handler = Open(CopyScheme(testing::kSchemeHal, [](nlohmann::json& s) {
    // Block numbers 1 to 3 make the three entries easy to recognise in the payload, and CHL004
    // gets another type for the refusal below.
    for (int channel = 1; channel <= 3; ++channel) {
      s["structure"]["INPUT"]["CHL00" + std::to_string(channel)]["FILTER01"]["block_n"] = channel;
    }
    s["structure"]["INPUT"]["CHL004"]["FILTER01"]["type"] = "PEAKING";
  }));
  ASSERT_TRUE(handler);
  const std::vector<BlockInfo> three = {{"input", "chl001", "filter01"}, {"INPUT", "CHL002", "FILTER01"},
                                        {"INPUT", "CHL003", "FILTER01"}};
  ASSERT_TRUE(handler->SetEqMultiChannel(three, 1000, 30, 2, 1));
  const std::vector<simboard::Request> sent = DspRequests(0xAB);
  ASSERT_EQ(sent.size(), 1u);
  // The payload is the number of blocks, then each block number high byte first, then the four
  // values as 32-bit floats low byte first. 1000 is 0x447A0000 and so appears as 00 00 7A 44.
  const Bytes expected = {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03,
                          0x00, 0x00, 0x7A, 0x44,   // 1000
                          0x00, 0x00, 0x70, 0x41,   // 30 brought to the Max of BOOST, 15
                          0x00, 0x00, 0x00, 0x40,   // 2
                          0x00, 0x00, 0x80, 0x3F};  // 1
  EXPECT_EQ(sent[0].payload, expected);
  for (const BlockInfo& block : three) {
    EXPECT_FLOAT_EQ(handler->GetParameter(block, "FREQ").value_or(0), 1000) << block.Channel;
    // The structure has to hold the 15 that was sent, not the 30 that was asked for.
    EXPECT_FLOAT_EQ(handler->GetParameter(block, "BOOST").value_or(0), 15) << block.Channel;
    EXPECT_FLOAT_EQ(handler->GetParameter(block, "Q").value_or(0), 2) << block.Channel;
  }

  struct Case {
    std::string name;
    std::vector<BlockInfo> blocks;
    std::string error;
  };
  // The count takes one byte of the payload, so 255 is the most it can express and 256 blocks are
  // refused. The last two cases start with a valid filter, to show that it is not written on its
  // own.
  const Case cases[] = {
      {"no block", {}, "error: no block given"},
      {"too many", std::vector<BlockInfo>(256, three[0]), "error: too many blocks (256, at most 255)"},
      {"another type", {three[0], {"INPUT", "CHL004", "FILTER01"}},
       "wrong filter type PEAKING for INPUT.CHL004.FILTER01 ( expected PARAMETRIC_FILTER )"},
      {"a missing block", {three[0], {"INPUT", "CHL009", "FILTER01"}},
       "block 'FILTER01' doesn't exist in section[INPUT]channel[CHL009] "},
  };
  for (const Case& c : cases) {
    board_->ClearRequests();
    auto set = handler->SetEqMultiChannel(c.blocks, 500, 0, 1, 1);
    ASSERT_FALSE(set) << c.name;
    EXPECT_EQ(set.error().Text(), c.error) << c.name;
    EXPECT_TRUE(board_->Requests().empty()) << c.name;
  }
  // The refused calls asked for 500, so the 1000 set earlier shows that the structure was left
  // alone as well.
  EXPECT_FLOAT_EQ(handler->GetParameter(three[0], "FREQ").value_or(0), 1000);
}

}  // namespace
}  // namespace dsp
