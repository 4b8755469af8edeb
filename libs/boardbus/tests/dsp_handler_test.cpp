// The DSP handler's primitives: lookups under its lock, reads from the simulated DSP, the bypass map.

#include "boardbus/dsp/handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dsp_fixture.h"

namespace dsp {
namespace {

using ::testing::HasSubstr;
using simboard::Answer;
using wirebus::Bytes;

using testing::kSource;

// Builds the Communicator directly from a decoded scheme instead of through NewDspHandler, so a
// test can hand in its own bypass map and path, and no coherence check runs.
class Handler : public testing::DspOverSimBoard {
 protected:
  void SetUp() override {
    DspOverSimBoard::SetUp();
    handler_ = Make(kSource + "/testkit/simboard/fixtures/scheme-4x4.json", {}, folder_.PathOf("bypass.json"));
  }

  // The bypass map is used twice: decoding flags the blocks it names, then the handler takes it
  // over. Decoding therefore has to come before the moves.
  std::unique_ptr<Communicator> Make(const std::string& scheme_path, BypassMap bypass, std::string bypass_path) {
    Structure scheme;
    auto decoded = DecodeDspStruct(basekit::ReadFile(scheme_path).value_or(""), scheme, bypass, log_);
    EXPECT_TRUE(decoded) << decoded.error().Text();
    return std::make_unique<Communicator>(std::move(scheme), comm_, std::move(bypass), std::move(bypass_path), log_);
  }

  std::unique_ptr<Communicator> handler_;
};

TEST_F(Handler, LookupsGiveCopiesAndSayWhatIsMissing) {
  const BlockInfo filter{"factory", "chl001", "filter01"};
  auto block = handler_->GetBlockStructure(filter);
  ASSERT_TRUE(block);
  // Changes the returned block, then the deep copy below. The handler must still report 8000 for
  // FREQ and still find the block after its channel was cleared in the copy.
  block->Parameters["FREQ"].Value = 1;
  EXPECT_FLOAT_EQ(handler_->readParamFromInMemory(filter, "freq").value_or(0), 8000.0f);  // the copy did not alias
  Structure copy = handler_->deepCopyDspStruct();
  copy.Sections["FACTORY"]["CHL001"].clear();
  EXPECT_TRUE(handler_->checkBlockExistence(filter));

  // The lookups word their errors differently, and the tests fix each text. Names given in lower
  // case come back in upper case in most of them, while getSingleBlockParameter repeats them as
  // the caller wrote them.
  EXPECT_EQ(handler_->getBlock({"factory", "chl001", "nothing"}).error().Text(),
            "error: block {Section:FACTORY Channel:CHL001 Block:NOTHING} doesn't exist");
  EXPECT_EQ(handler_->GetCompleteBlock({"x", "chl001", "filter01"}).error().Text(),
            "error: block {Section:X Channel:CHL001 Block:FILTER01} doesn't exist");
  EXPECT_EQ(handler_->GetBlockStructure({"factory", "chl001", "nothing"}).error().Text(),
            "block 'NOTHING' doesn't exist in section[FACTORY]channel[CHL001] ");
  auto q = handler_->getSingleBlockParameter(filter, "q");
  ASSERT_TRUE(q);
  EXPECT_FLOAT_EQ(q->Value, 0.7f);
  EXPECT_FLOAT_EQ(q->Max, 20.0f);
  EXPECT_EQ(handler_->getSingleBlockParameter(filter, "gain").error().Text(),
            "parameter 'gain' doesn't exist in section[factory]channel[chl001]block[filter01] ");
  EXPECT_EQ(handler_->readParamFromInMemory({"factory", "chl001", "none"}, "q").error().Text(),
            "cannot find block {Section:FACTORY Channel:CHL001 Block:NONE}");
  EXPECT_EQ(handler_->readParamFromInMemory(filter, "gain").error().Text(),
            "cannot find parameter gain in block {Section:FACTORY Channel:CHL001 Block:FILTER01}");
}

TEST_F(Handler, ParameterNumbersFollowTheOrder) {
  struct Case {
    BlockInfo block;
    std::string_view parameter;
    int number;  // -1: refused
  };
  // A filter's order is FREQ, BOOST, Q, POLARITY, so Q is 2 and POLARITY is 3, in either case. A
  // block with a single parameter gives 0 whatever name is asked for. With several parameters and
  // no order there is no number to give, so the call is refused.
  const Case cases[] = {
      {{"FACTORY", "CHL001", "FILTER01"}, "Q", 2},
      {{"FACTORY", "CHL001", "FILTER01"}, "polarity", 3},
      {{"GAINCORRECTION", "CHL003", "VOLUME-1"}, "anything", 0},  // one parameter: always 0
      {{"FACTORY", "CHL001", "ROUTER01"}, "INPSEL", 1},
      {{"FACTORY", "CHL001", "MIXER01"}, "GAIN", -1},             // two parameters and no order
  };
  for (const Case& c : cases) {
    auto number = handler_->getParamNumberFromName(c.block, c.parameter);
    if (c.number < 0) {
      EXPECT_EQ(number.error().Text(), "parameter 'GAIN' not found on section[FACTORY]channel[CHL001]block[MIXER01] ");
    } else {
      // 0 is a valid number, so the fallback is 99, which no case expects.
      EXPECT_EQ(number.value_or(99), c.number) << c.block.Block << " " << c.parameter;
    }
  }
}

TEST_F(Handler, TheExportsOfTheWholeStructure) {
  auto whole = handler_->GetDSPStructure();
  ASSERT_TRUE(whole);
  // Compared byte for byte, so key order and number formatting are part of what is checked.
  EXPECT_EQ(*whole, basekit::ReadFile(kSource + "/libs/boardbus/tests/fixtures/scheme-4x4.golden").value_or(""));
  auto valorized = handler_->GetValorizedDspStructureAsJSONString();
  ASSERT_TRUE(valorized);
  EXPECT_TRUE(valorized->starts_with("{\"FACTORY\":{\"CHL001\":{\"FILTER01\":"));
  // Blocks whose names end in -1 are left out of this export, and so are the fields around the
  // structure such as projectname.
  EXPECT_EQ(valorized->find("-1\""), std::string::npos);  // no RBACK-1, VOLUME-1
  EXPECT_EQ(valorized->find("projectname"), std::string::npos);
  EXPECT_THAT(*valorized, HasSubstr("\"RTCRS01\":"));
}

TEST_F(Handler, ReadsFromTheDsp) {
  const BlockInfo filter{"FACTORY", "CHL001", "FILTER01"};
  // The block number is taken from the scheme and used both to load the simulated DSP and to build
  // the expected payloads, so the test does not depend on a fixed number.
  const std::uint32_t number = handler_->GetBlockStructure(filter)->Block_n;
  board_->Edit([&](simboard::BoardState& s) {
    simboard::DspBlock& dsp_block = s.dsp.undeclared[static_cast<std::uint16_t>(number)];
    dsp_block.filter_type = 3;
    dsp_block.values = {8000, -3, 0.7f, 1};
  });
  EXPECT_EQ(handler_->getDspFilterTypeFromDsp(filter).value_or(0), 3);
  EXPECT_FLOAT_EQ(handler_->getBlockParameterFromDsp(filter, "boost").value_or(0), -3.0f);
  // One request per read: the type is asked with the block number alone, the parameter with its
  // number added. Both send the block number high byte first, and BOOST is parameter 1.
  const std::vector<simboard::Request> requests = board_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 0x96);
  EXPECT_EQ(requests[0].payload, (Bytes{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}));
  EXPECT_EQ(requests[1].command, 0x98);
  EXPECT_EQ(requests[1].payload, (Bytes{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number), 1}));

  // Reads the type and then the four parameters from the DSP. Type code 3 comes back as HS_FILTER.
  auto read = handler_->readFilterBlockFromDsp(filter);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(read.block.Type, "HS_FILTER");
  EXPECT_FLOAT_EQ(read.block.Freq, 8000.0f);
  EXPECT_FLOAT_EQ(read.block.Q, 0.7f);
  EXPECT_FLOAT_EQ(read.block.Polarity, 1.0f);

  // Q fails: the error, and what was read before it.
  board_->ScriptOnce(0x88, 0x98, Answer::Device());
  // Answer::Device leaves a reply to the simulated device, so FREQ and BOOST are read normally and
  // the third answer, for Q, is the failing one. The scripted answers are used up in the order the
  // parameters are read. BOOST keeps its -3 and Q stays at 0.
  board_->ScriptOnce(0x88, 0x98, Answer::Device());
  board_->ScriptOnce(0x88, 0x98, Answer::Data({}, 0x21));
  read = handler_->readFilterBlockFromDsp(filter);
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->Text(), "PARAM_PARAMETER_ERR");
  EXPECT_FLOAT_EQ(read.block.Boost, -3.0f);
  EXPECT_FLOAT_EQ(read.block.Q, 0.0f);
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error getting section[FACTORY]channel[CHL001]FILTER01 Q : PARAM_PARAMETER_ERR"));

  // Polarity fails: no error, polarity 0.
  for (int i = 0; i < 3; ++i) board_->ScriptOnce(0x88, 0x98, Answer::Device());
  // Three normal answers pass FREQ, BOOST and Q, so the failure falls on the fourth read. Unlike a
  // failed Q, it is just logged, and the caller gets a block without an error.
  board_->ScriptOnce(0x88, 0x98, Answer::Data({}, 0x21));
  read = handler_->readFilterBlockFromDsp(filter);
  EXPECT_FALSE(read.error);
  EXPECT_FLOAT_EQ(read.block.Polarity, 0.0f);
  EXPECT_FLOAT_EQ(read.block.Q, 0.7f);
  EXPECT_THAT(Logged(), HasSubstr("error getting section[FACTORY]channel[CHL001]FILTER01 Polarity : PARAM_PARAMETER_ERR"));

  board_->ScriptOnce(0x88, 0x96, Answer::Data({}));
  EXPECT_FALSE(handler_->getDspFilterTypeFromDsp(filter));  // an empty reply is an error
}

TEST_F(Handler, TheBypassMapIsWrittenOnEveryChangeAndReadBackAtDecoding) {
  const BlockInfo volume{"gaincorrection", "chl002", "volume-1"};
  auto block = handler_->GetCompleteBlock(volume);
  ASSERT_TRUE(block);
  // The volume is added first and the filter second, but the file lists the filter first: the keys
  // are written in sorted order, each made of section, channel and block joined by underscores and
  // in upper case.
  ASSERT_TRUE(handler_->addBlockToBypassedMap(volume, *block));
  ASSERT_TRUE(handler_->addBlockToBypassedMap({"FACTORY", "CHL001", "FILTER01"}, *handler_->GetCompleteBlock({"FACTORY", "CHL001", "FILTER01"})));
  const std::string text = basekit::ReadFile(folder_.PathOf("bypass.json")).value_or("");
  EXPECT_TRUE(text.starts_with("{\"FACTORY_CHL001_FILTER01\":{\"type\":\"HS_FILTER\",\"tipo\":3,")) << text;
  EXPECT_THAT(text, HasSubstr(",\"GAINCORRECTION_CHL002_VOLUME-1\":{\"type\":\"OUTPUT_LEVEL\""));
  EXPECT_THAT(text, HasSubstr("\"bypass\":true}"));
  // The lookup works with the lower case names that the block was added under. A block that is not
  // in the map gives an error.
  EXPECT_TRUE(handler_->GetBypassedBlockStatusFromBypassedMap(volume));
  EXPECT_EQ(handler_->GetBypassedLowerBlock({"x", "y", "z"}).error().Text(),
            "error : block {Section:X Channel:Y Block:Z} not found on bypass map");

  // A new handler reads the file and flags the blocks; a key naming a missing block is logged and kept.
  BypassMap loaded = LoadBypassMap(folder_.PathOf("bypass.json"), log_);
  // Neither key leads to a block: the first has no match in the scheme, and the second cannot be
  // split into three parts. Decoding still succeeds, and the map holds 4 entries, the two read
  // from the file and these two.
  loaded["OUTPUT_CHL009_VOLUME01"] = {};
  loaded["NOUNDERSCORES"] = {};
  auto again = Make(kSource + "/testkit/simboard/fixtures/scheme-4x4.json", loaded, folder_.PathOf("bypass.json"));
  EXPECT_TRUE(again->GetBlockStructure(volume)->Bypass);
  EXPECT_FALSE(again->GetBlockStructure({"gaincorrection", "chl001", "volume-1"})->Bypass);
  EXPECT_EQ(again->GetBypassedMap().size(), 4u);
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error setting bypass true on {Section:OUTPUT Channel:CHL009 Block:VOLUME01}: "
                                  "error : cannot find {Section:OUTPUT Channel:CHL009 Block:VOLUME01}"));

  // Removal rewrites the file as adding does, so the volume's key is gone from the disk at once.
  ASSERT_TRUE(handler_->deleteBlockFromBypassedMap(volume));
  EXPECT_EQ(basekit::ReadFile(folder_.PathOf("bypass.json")).value_or("").find("VOLUME-1"), std::string::npos);
}

TEST_F(Handler, AKeyWhoseBlockNameHoldsAnUnderscoreSplitsAtTheFirstTwo) {
  // The third part keeps whatever follows the second underscore, so my_block stays whole and comes
  // back as MY_BLOCK. With just two parts there is no block name and the key is refused.
  auto info = convertBypassKeyToBlockInfo("factory_chl001_my_block");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (BlockInfo{"FACTORY", "CHL001", "MY_BLOCK"}));
  EXPECT_FALSE(convertBypassKeyToBlockInfo("FACTORY_CHL001"));
}

TEST_F(Handler, ABypassFileThatCannotBeUsedGivesAnEmptyMap) {
  // Loading has no error result: a missing file gives a warning, a broken one an error and a
  // warning, and both give an empty map, so callers learn the reason from the log alone.
  EXPECT_TRUE(LoadBypassMap(folder_.PathOf("missing.json"), log_).empty());
  EXPECT_THAT(Logged(), HasSubstr("[WARNING] cannot read bypasss map file (open " + folder_.PathOf("missing.json") +
                                  ": no such file or directory) , map will be empty"));
  folder_.Put("broken.json", "{\"A_B_C\": [");
  EXPECT_TRUE(LoadBypassMap(folder_.PathOf("broken.json"), log_).empty());
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] cannot initialize bypasss map: json: "));
  EXPECT_THAT(Logged(), HasSubstr("[WARNING] cannot initialize the bypass map, will be empty"));
  // No path: nothing read, and changes cannot be written.
  EXPECT_TRUE(LoadBypassMap("", log_).empty());
  // With an empty path the handler can still be built, but adding a block reports failure because
  // the map cannot be saved.
  auto unsaved = Make(kSource + "/testkit/simhal/fixtures/scheme.json", {}, "");
  EXPECT_FALSE(unsaved->addBlockToBypassedMap({"OUTPUT", "CHL001", "VOLUME01"}, {}));
}

}  // namespace
}  // namespace dsp
