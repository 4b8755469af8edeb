// Bypass of blocks over the simulated DSP: neutral values, the bypass map and its file, restore,
// a restart in between, and concurrent callers.

#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "dsp_fixture.h"
#include "jsontext/writer.h"

namespace dsp {
namespace {

using ::testing::HasSubstr;

// Adds to the DSP fixture the two schemes these tests need and a look at the bypass file. The
// schemes are edited copies.
class Bypass : public testing::DspOverSimBoard {
 protected:
  // The hardware scheme with OUTPUT/CHL001's volume named VOLUME and set to -10 dB.
  std::string HalScheme() {
    return CopyScheme(testing::kSchemeHal, [](nlohmann::json& s) {
      nlohmann::json& chl = s["structure"]["OUTPUT"]["CHL001"];
      // The block is renamed by copying it under the new key and then erasing the old one, so the
      // erase has to come second.
      chl["VOLUME"] = chl["VOLUME01"];
      chl.erase("VOLUME01");
      // Differs from both -144 and 0, the gains a bypass can set, so a restored value cannot be
      // mistaken for either.
      chl["VOLUME"]["parameters"]["GAIN"]["value"] = -10;
    });
  }

  // The 4x4 scheme with an RMS compressor, and a peak compressor away from its neutral values.
  std::string BoardScheme() {
    return CopyScheme(testing::kScheme4x4, [](nlohmann::json& s) {
      nlohmann::json& chl = s["structure"]["FACTORY"]["CHL001"];
      // The neutral values of this compressor are 40, 50 and 800. Starting from 10, 5 and 100
      // makes both the bypass and the restore visible.
      chl["PKCOMP01"]["parameters"]["CURVA_STD"]["value"] = 10;
      chl["PKCOMP01"]["parameters"]["HOLD"]["value"] = 5;
      chl["PKCOMP01"]["parameters"]["DECAY"]["value"] = 100;
      auto range = [](float value, float min, float max) {
        return nlohmann::json{{"value", value}, {"min", min}, {"max", max}};
      };
      // The ranges have room for the neutral values the bypass sets: 21 lies within -40 to 24, 240
      // within 0 to 500, and 20 within 10 to 2000.
      chl["RMSCMP01"] = {{"type", "CMP_NO_GAIN_HIRANGE"}, {"tipo", 61}, {"block_n", 140},
                         {"parameters",
                          {{"CURVEADDR", range(0, 0, 0)}, {"CURVA_STD", range(0, -40, 24)}, {"RMS", range(50, 1, 500)},
                           {"HOLD", range(100, 0, 500)}, {"DECAY", range(500, 10, 2000)}, {"RATIO", range(4, 1, 20)}}}};
      int gain = -1;
      // Gives the channels gains of -1, -2, -3 and so on, so a value restored to the wrong channel
      // would show.
      for (auto& [name, channel] : s["structure"]["GAINCORRECTION"].items()) {
        channel["VOLUME-1"]["parameters"]["GAIN"]["value"] = gain--;
      }
    });
  }

  std::string MapFile() { return basekit::ReadFile(folder_.PathOf("bypass.json")).value_or("<none>"); }
};

// Lower case on purpose: the map key, the log line and the errors checked below show the names in
// upper case.
const BlockInfo kVolume{"output", "chl001", "volume"};

TEST_F(Bypass, AVolumeIsSilencedKeptAndBroughtBack) {
  auto handler = Open(HalScheme());
  ASSERT_TRUE(handler);
  // The returned structure has the Bypass flag set but holds the gain from before, -10, while the
  // DSP and the handler's own parameter are already at -144.
  auto bypassed = handler->BypassBlock(kVolume);
  ASSERT_TRUE(bypassed) << bypassed.error().Text();
  EXPECT_TRUE(bypassed->Bypass);
  EXPECT_FLOAT_EQ(bypassed->Parameters.at("GAIN").Value, -10);
  EXPECT_EQ(DspBlockOf(25).values, (std::vector<float>{-144}));
  EXPECT_FLOAT_EQ(handler->GetParameter(kVolume, "GAIN").value_or(0), -144);
  EXPECT_TRUE(handler->GetBlockStructure(kVolume)->Bypass);
  const BypassMap map = handler->GetBypassedMap();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_FLOAT_EQ(map.at("OUTPUT_CHL001_VOLUME").Parameters.at("GAIN").Value, -10);
  // The file must hold exactly the map's JSON by the time BypassBlock has returned.
  EXPECT_EQ(MapFile(), jsontext::Marshal(map).value_or(""));
  EXPECT_THAT(Logged(), HasSubstr("[INFO] bypassing block {Section:OUTPUT Channel:CHL001 Block:VOLUME}"));

  // A second bypass is refused, so the kept -10 is not replaced by the -144 now in force.
  EXPECT_EQ(handler->BypassBlock(kVolume).error().Text(),
            "block {Section:OUTPUT Channel:CHL001 Block:VOLUME} already bypassed");

  ASSERT_TRUE(handler->RestoreBypassedBlock(kVolume));
  EXPECT_EQ(DspBlockOf(25).values, (std::vector<float>{-10}));
  EXPECT_FLOAT_EQ(handler->GetParameter(kVolume, "GAIN").value_or(0), -10);
  EXPECT_FALSE(handler->GetBlockStructure(kVolume)->Bypass);
  EXPECT_TRUE(handler->GetBypassedMap().empty());
  // After the last restore the file remains, holding an empty map.
  EXPECT_EQ(MapFile(), "{}");
  EXPECT_EQ(handler->RestoreBypassedBlock(kVolume).error().Text(),
            "error : block {Section:OUTPUT Channel:CHL001 Block:VOLUME} not found on bypass map");

  // A volume already silent is opened, and nothing is kept to restore.
  ASSERT_TRUE(handler->SetParameter(kVolume, "GAIN", -144));
  auto opened = handler->BypassBlock(kVolume);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->Bypass);
  // The fallback is -1 because 0 is the expected gain: a failed read must not look like success.
  EXPECT_FLOAT_EQ(handler->GetParameter(kVolume, "GAIN").value_or(-1), 0);
  EXPECT_TRUE(handler->GetBypassedMap().empty());
  EXPECT_EQ(MapFile(), "{}");
}

TEST_F(Bypass, BlocksThatCannotBeBypassedAreRefusedBeforeAnythingIsSent) {
  auto handler = Open(BoardScheme());
  ASSERT_TRUE(handler);
  struct Case {
    BlockInfo block;
    std::string error;
  };
  const Case cases[] = {
      {{"factory", "chl001", "sigdtc01"}, "error : cannot bypass sigdtc01 , block's type not supported"},
      {{"FACTORY", "CHL001", "ROUTER01"}, "error : cannot bypass ROUTER01 , block's type not supported"},
      {{"FACTORY", "CHL001", "MIXER01"}, "error : cannot bypass MIXER01 , block's type not supported"},
      {{"FACTORY", "CHL009", "FILTER01"}, "error : cannot find {Section:FACTORY Channel:CHL009 Block:FILTER01}"},
  };
  // The unsupported-type error repeats the block name as the caller wrote it, so "sigdtc01" stays
  // in lower case there.
  for (const Case& c : cases) {
    // Leaves just the requests of this case to be counted, and there must be none.
    board_->ClearRequests();
    auto bypassed = handler->BypassBlock(c.block);
    ASSERT_FALSE(bypassed) << c.block.Block;
    EXPECT_EQ(bypassed.error().Text(), c.error);
    EXPECT_TRUE(board_->Requests().empty()) << c.block.Block;
  }
  // Refusals do not even create the file.
  EXPECT_EQ(MapFile(), "<none>");
}

// The first toggle bypasses and the second restores. For the filter the change lies in its type,
// which becomes PARAMETRIC_FILTER, so its list of neutral values is empty.
TEST_F(Bypass, EachKindGetsItsNeutralValuesAndTogglingTwiceBringsItBack) {
  auto handler = Open(BoardScheme());
  ASSERT_TRUE(handler);
  struct Case {
    BlockInfo block;
    std::string type;  // after the bypass
    std::map<std::string, float> neutral;
  };
  const Case cases[] = {
      {{"FACTORY", "CHL001", "FILTER01"}, "PARAMETRIC_FILTER", {}},
      {{"FACTORY", "CHL001", "RMSCMP01"}, "CMP_NO_GAIN_HIRANGE", {{"CURVA_STD", 21}, {"HOLD", 240}, {"DECAY", 20}}},
      {{"FACTORY", "CHL001", "PKCOMP01"}, "CMP_NO_GAIN_HIRANGE", {{"CURVA_STD", 40}, {"DECAY", 800}, {"HOLD", 50}}},
      {{"MATRIX", "CHL001", "RTCRS01"}, "OUTPUT_LEVEL", {{"GAIN", -144}}},
  };
  for (const Case& c : cases) {
    // A copy, so the toggles below cannot change what the final comparison uses.
    const BlockStructure before = *handler->GetCompleteBlock(c.block);
    auto toggled = handler->ToggleBypass(c.block);
    ASSERT_TRUE(toggled) << c.block.Block << ": " << toggled.error().Text();
    const BlockStructure bypassed = *handler->GetCompleteBlock(c.block);
    EXPECT_TRUE(bypassed.Bypass) << c.block.Block;
    EXPECT_EQ(bypassed.Type, c.type) << c.block.Block;
    for (const auto& [parameter, value] : c.neutral) {
      // Each neutral value is checked in two places, the handler's structure and the simulated
      // DSP, where the parameter's number is its index among the block's values.
      EXPECT_FLOAT_EQ(bypassed.Parameters.at(parameter).Value, value) << c.block.Block << "." << parameter;
      EXPECT_FLOAT_EQ(DspBlockOf(static_cast<std::uint16_t>(before.Block_n)).values.at(
                          *handler->getParamNumberFromName(c.block, parameter)),
                      value)
          << c.block.Block << "." << parameter;
    }
    EXPECT_TRUE(handler->GetBypassedBlockStatusFromBypassedMap(c.block)) << c.block.Block;

    ASSERT_TRUE(handler->ToggleBypass(c.block)) << c.block.Block;
    const BlockStructure after = *handler->GetCompleteBlock(c.block);
    EXPECT_FALSE(after.Bypass) << c.block.Block;
    EXPECT_EQ(after.Type, before.Type) << c.block.Block;
    // Goes through all parameters, not just those with a neutral value, to catch any other that
    // the round trip left changed.
    for (const auto& [parameter, value] : before.Parameters) {
      EXPECT_FLOAT_EQ(after.Parameters.at(parameter).Value, value.Value) << c.block.Block << "." << parameter;
    }
    EXPECT_FALSE(handler->GetBypassedBlockStatusFromBypassedMap(c.block)) << c.block.Block;
  }
  // The filter went back to its own type on the DSP.
  EXPECT_EQ(DspBlockOf(115).filter_type, 3);
  EXPECT_EQ(DspBlockOf(115).values, (std::vector<float>{8000, -3, 0.7f, 1}));
  EXPECT_EQ(MapFile(), "{}");
}

// The inner scope destroys the first handler while both blocks are bypassed. The second one opens
// the same scheme and bypass file over the same running board, and must know the two blocks as
// bypassed and still be able to restore them.
TEST_F(Bypass, TheMapOutlivesTheHandler) {
  const std::string scheme = HalScheme();
  const BlockInfo filter{"FACTORY", "CHL001", "FILTER02"};
  {
    auto handler = Open(scheme);
    ASSERT_TRUE(handler);
    ASSERT_TRUE(handler->BypassBlock(kVolume));
    ASSERT_TRUE(handler->BypassBlock(filter));
  }
  auto again = NewDspHandler(scheme, comm_, folder_.PathOf("bypass.json"), false, true, log_, clock_);
  ASSERT_TRUE(again) << again.error().Text();
  Communicator& handler = **again;
  EXPECT_TRUE(handler.GetBlockStructure(kVolume)->Bypass);
  EXPECT_TRUE(handler.GetBlockStructure(filter)->Bypass);
  EXPECT_EQ(handler.GetBypassedMap().size(), 2u);
  ASSERT_TRUE(handler.RestoreBypassedBlock(kVolume));
  ASSERT_TRUE(handler.RestoreBypassedBlock(filter));
  EXPECT_EQ(DspBlockOf(25).values, (std::vector<float>{-10}));
  // The bypass changed the filter's type, so the restore has to bring back type 48 on the DSP as
  // well as the name LP_BUTT_FILTER in the handler.
  EXPECT_EQ(DspBlockOf(54).filter_type, 48);
  EXPECT_EQ(handler.GetFilterType(filter).value_or(""), "LP_BUTT_FILTER");
  EXPECT_FALSE(handler.GetBlockStructure(filter)->Bypass);
  EXPECT_EQ(MapFile(), "{}");
}

// The outcome depends on how the threads interleave, so the test does not expect a particular
// final state. It checks that the map, the file, the flags and the gains tell the same story for
// each block.
TEST_F(Bypass, ConcurrentCallersLeaveTheMapItsFileAndTheFlagsInAgreement) {
  auto handler = Open(BoardScheme());
  ASSERT_TRUE(handler);
  const std::vector<BlockInfo> blocks = {
      {"INPUT", "CHL001", "VOLUME01"},       {"INPUT", "CHL002", "VOLUME01"},       {"GAINCORRECTION", "CHL001", "VOLUME-1"},
      {"GAINCORRECTION", "CHL002", "VOLUME-1"}, {"GAINCORRECTION", "CHL003", "VOLUME-1"}, {"MATRIX", "CHL001", "RTCRS01"},
  };
  std::map<std::string, float> first_gain;
  // Read before any thread starts, while no block has been bypassed by this test.
  for (const BlockInfo& b : blocks) first_gain[BypassKey(b)] = *handler->GetParameter(b, "GAIN");

  constexpr int kThreads = 4;
  constexpr int kRounds = 24;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The threads run one block apart: in round 0 threads 0 to 3 take blocks 0 to 3, and in
        // round 1 thread 0 takes the block thread 1 had before. Different threads therefore meet
        // on the same blocks.
        const BlockInfo& block = blocks[(t + round) % blocks.size()];
        switch ((t + round) % 3) {
          // Results are dropped because refusals are expected here, such as bypassing a block
          // twice or restoring one that is not in the map.
          case 0: (void)handler->BypassBlock(block); break;
          case 1: (void)handler->RestoreBypassedBlock(block); break;
          default: (void)handler->ToggleBypass(block); break;
        }
      }
    });
  }
  // All calls must have ended before the checks, which read the map, the file and the blocks one
  // after another.
  for (std::thread& thread : threads) thread.join();

  const BypassMap map = handler->GetBypassedMap();
  // If the file were written in another order than the map changed, an older state could be left
  // in it.
  EXPECT_EQ(MapFile(), jsontext::Marshal(map).value_or(""));
  for (const BlockInfo& b : blocks) {
    const std::string key = BypassKey(b);
    const bool kept = map.contains(key);
    EXPECT_EQ(handler->GetBlockStructure(b)->Bypass, kept) << key;
    const float gain = *handler->GetParameter(b, "GAIN");
    // A block in the map must be silent at -144, and one outside it must be back at its first
    // gain.
    EXPECT_FLOAT_EQ(gain, kept ? -144.0f : first_gain[key]) << key;
    if (kept) {
      // The kept gain must be the first one: a -144 here would mean that a bypassed block had been
      // recorded again.
      EXPECT_FLOAT_EQ(map.at(key).Parameters.at("GAIN").Value, first_gain[key]) << key;
    }
  }
}

}  // namespace
}  // namespace dsp
