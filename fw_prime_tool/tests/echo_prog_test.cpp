// The read-back tables: which blocks, which table, which thresholds, and what is skipped.

#include "src/echo_prog.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "board_fixture.h"

namespace fwprime {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using simboard::Answer;
using wirebus::Bytes;

// A scheme with one block per (section, channel, block name) given, numbered from 0x0120.
dsp::Structure SchemeOf(const std::vector<dsp::BlockInfo>& blocks, basekit::Logger& log) {
  nlohmann::json scheme = {{"projectname", "T"}, {"projectrevision", "1"}, {"fs", 48000}};
  std::uint32_t number = 0x0120;
  for (const dsp::BlockInfo& b : blocks) {
    scheme["structure"][b.Section][b.Channel][b.Block] = {
        {"type", "READ_BACK"}, {"tipo", 69}, {"block_n", number++}, {"dsp_addr", 0}, {"page", 0},
        {"parameters", {{"LEVEL", {{"value", -80}, {"min", -144}, {"max", 24}}}}}, {"bypass", false}};
  }
  dsp::Structure structure;
  EXPECT_TRUE(dsp::DecodeDspStruct(scheme.dump(), structure, {}, log));
  return structure;
}

ConfigMetadataStruct TwoInputsOneOutput() {
  ConfigMetadataStruct config;
  config.ChannelsIn = {{-60, -1.5f}, {-50, -2}};
  config.Channelsout = {{0, "normal", -70}};
  return config;
}

struct Entry {
  std::uint8_t table;
  std::uint8_t index;
  std::uint16_t block;
  float presence;
  float limit;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{table " << int(e.table) << " index " << int(e.index) << " block " << e.block << " " << e.presence << " "
       << e.limit << "}";
}

class Echo : public testhelp::OverSimBoard {
 protected:
  std::vector<Entry> Entries() const {
    std::vector<Entry> entries;
    for (const auto& [key, entry] : board_->State().dsp.autoread) {
      entries.push_back({key.first, key.second, entry.block, entry.min_db, entry.max_db});
    }
    return entries;
  }
};

TEST_F(Echo, EachReadBackBlockGetsTheEntryOfItsTableAndChannel) {
  // Numbered in byte order of the names: FACTORY 0x120, 0x121; INMETERS 0x122; INPUT 0x123, 0x124;
  // MATRIX 0x125; OUTPUT 0x126; the volume is no read-back block.
  const dsp::Structure scheme = SchemeOf({{"FACTORY", "CHL001", "RBACK-1"},
                                          {"FACTORY", "CHL001", "RBACK-2"},
                                          {"INMETERS", "CHL003", "RBACK"},
                                          {"INPUT", "C1", "RBACK"},
                                          {"INPUT", "CHL000", "RBACK"},
                                          {"MATRIX", "CHL002", "RBACK"},
                                          {"OUTPUT", "CHL002", "RBACK-1"},
                                          {"OUTPUT", "CHL002", "VOLUME"}},
                                         log_);
  board_->ScriptOnce(0x88, 0x9C, Answer::Device());
  board_->ScriptOnce(0x88, 0x9C, Answer::Data({0x0B}, 1));  // the second entry, FACTORY RBACK-2, refused
  ClearLog();
  EchoFunc(comm_, scheme, TwoInputsOneOutput(), log_);

  const std::vector<Entry> expected = {
      {0, 1, 0x125, -50, -2},   // MATRIX keeps the table of the block before it (INPUT: 0)
      {0, 2, 0x122, -60, -1.5f},  // CHL003 beyond two inputs: the first input's thresholds
      {1, 0, 0x120, -70, 0},
      {1, 1, 0x126, -70, 0},    // beyond one output: the first output's presence
  };
  EXPECT_EQ(Entries(), expected);
  const std::vector<simboard::Request> sent = RequestsOf(0x88, 0x9C);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[2].payload, (Bytes{0x02, 0x00, 0x01, 0x22, 0x00, 0x00, 0x00, 0x70, 0xC2, 0x00, 0x00, 0xC0, 0xBF}));
  EXPECT_EQ(sent[1].payload, (Bytes{0x00, 0x02, 0x01, 0x21, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines.front(), "[DEBUG] [INFO] Autosend-Tables : 0 = input , 1 = output , 2 = limiters");
  EXPECT_THAT(lines, Contains("[DEBUG] now programming {Section:INMETERS Channel:CHL003 Block:RBACK} ( autosend-table 0 ) ..."));
  EXPECT_THAT(lines, Contains("[DEBUG] cannot find presence threshold for channel 3 ( will be set to presence: "
                              "-60.000000 , limit: -1.500000 )"));
  EXPECT_THAT(lines, Contains("[DEBUG] cannot find presence threshold for channel 2 ( will be set to presence: "
                              "-70.000000 , limit: 0 )"));
  EXPECT_THAT(lines, Contains("[ERROR] error getting channel number : wrong channel name C1"));
  EXPECT_THAT(lines, Contains("[WARNING] skipping block {Section:INPUT Channel:C1 Block:RBACK}"));
  EXPECT_THAT(lines, Contains("[ERROR] cannot find thresholds for block {Section:INPUT Channel:CHL000 Block:RBACK}"));
  EXPECT_THAT(lines, Contains("[WARNING] skipping block {Section:INPUT Channel:CHL000 Block:RBACK}"));
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error setting autoread for block {Section:FACTORY Channel:CHL001 "
                                  "Block:RBACK-2} on table 2 : "));
}

TEST_F(Echo, ATableWithoutConfiguredChannelsIsSkippedAndASchemeWithoutReadBackSendsNothing) {
  ConfigMetadataStruct no_outputs = TwoInputsOneOutput();
  no_outputs.Channelsout.clear();
  EchoFunc(comm_,
           SchemeOf({{"OUTPUT", "CHL001", "RBACK-1"}, {"FACTORY", "CHL001", "RBACK-2"}, {"INPUT", "CHL001", "RBACK"}}, log_),
           no_outputs, log_);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{0, 0, 0x122, -60, -1.5f}, {2, 0, 0x121, 0, 0}}));
  EXPECT_THAT(Lines(), Contains("[ERROR] cannot find thresholds for block {Section:OUTPUT Channel:CHL001 Block:RBACK-1}"));

  ConfigMetadataStruct no_inputs = TwoInputsOneOutput();
  no_inputs.ChannelsIn.clear();
  board_->Edit([](simboard::BoardState& s) { s.dsp.autoread.clear(); });
  EchoFunc(comm_, SchemeOf({{"INPUT", "CHL001", "RBACK"}}, log_), no_inputs, log_);
  EXPECT_TRUE(Entries().empty());

  board_->ClearRequests();
  EchoFunc(comm_, SchemeOf({{"INPUT", "CHL001", "VOLUME01"}, {"OUTPUT", "CHL001", "rback-1"}}, log_),
           TwoInputsOneOutput(), log_);
  EXPECT_TRUE(board_->Requests().empty());
}

TEST(ChannelNumber, TheNumberAfterTheFirstThreeCharacters) {
  struct Case {
    std::string_view name;
    int number;  // -1: an error
    std::string_view error;
  };
  const Case cases[] = {
      {"CHL007", 7, ""}, {"chl12", 12, ""}, {"CHL000", 0, ""}, {"C1", -1, "wrong channel name C1"},
      {"", -1, "wrong channel name "}, {"CHLx", -1, ""}, {"CHL", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto number = getChNumberFromName(c.name);
    if (c.number < 0) {
      ASSERT_FALSE(number);
      if (!c.error.empty()) {
        EXPECT_EQ(number.error().Text(), c.error);
      }
    } else {
      ASSERT_TRUE(number) << number.error().Text();
      EXPECT_EQ(*number, c.number);
    }
  }
}

}  // namespace
}  // namespace fwprime
