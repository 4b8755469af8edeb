// The handler's creation, and its coherence check against what the DSP holds, on the manual clock.

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "dsp_fixture.h"

namespace dsp {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using simboard::Answer;

// Tests put their blocks on the simulated DSP before calling Open, because a handler opened with
// the check enabled starts it on its own thread and may read them at once.
class Coherence : public testing::DspOverSimBoard {
 protected:
  // A few blocks of the 4x4 scheme, each with what the DSP holds.
  std::string SmallScheme() {
    // Returns the path of the reduced copy. `all` is a reference into the document, so the wanted
    // blocks are copied into `kept` before the assignment replaces the whole structure. The
    // numbers at the line ends are the block numbers that HoldOnDsp takes.
    return CopyScheme(testing::kScheme4x4, [](nlohmann::json& s) {
      nlohmann::json& all = s["structure"];
      nlohmann::json kept;
      kept["FACTORY"]["CHL001"]["FILTER01"] = all["FACTORY"]["CHL001"]["FILTER01"];            // 115
      kept["FACTORY"]["CHL001"]["FILTERLIMIT01"] = all["FACTORY"]["CHL001"]["FILTERLIMIT01"];  // 116
      kept["INPUT"]["CHL001"] = all["INPUT"]["CHL001"];                                        // 101 102 103
      kept["INPUT"]["CHL002"]["FILTER01"] = all["INPUT"]["CHL002"]["FILTER01"];                // 105
      all = kept;
    });
  }

  // Values go in parameter order, so for a filter {8000, -3, 0.7, 1} means FREQ, BOOST, Q and
  // POLARITY. A filter's type code is held apart from them.
  void HoldOnDsp(std::uint16_t block, std::uint8_t type, std::vector<float> values) {
    board_->Edit([&](simboard::BoardState& s) {
      s.dsp.undeclared[block].filter_type = type;
      s.dsp.undeclared[block].values = values;
    });
  }

  // Bounded: the check runs on its own thread.
  bool WaitForLog(std::string_view text) {
    // Real time, not the manual clock: 3000 rounds of 10 ms give the check about 30 seconds, after
    // which the result is false and the test fails instead of hanging.
    for (int i = 0; i < 3000; ++i) {
      if (Logged().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Counts requests with command 0x80 to address 0x80, the ones the check repeats while it waits
  // for the firmware. Each comparison adds 0 or 1.
  std::size_t VersionQueries() const {
    std::size_t count = 0;
    for (const simboard::Request& request : board_->Requests()) count += request.address == 0x80 && request.command == 0x80;
    return count;
  }
};

// Script keeps giving the same unusable answer, so the firmware never counts as ready and only the
// timeout can start the check. The DSP is loaded with what the scheme holds, which is why the
// closing line must report 0 errors.
TEST_F(Coherence, WithoutAnAnsweringMicroItStartsAfter120Seconds) {
  board_->Script(0x80, 0x80, Answer::Data({}, 0x01));
  HoldOnDsp(115, 3, {8000, -3, 0.7f, 1});
  HoldOnDsp(116, 17, {18000, 0, 0.7f, 1});
  HoldOnDsp(101, 0, {0});
  HoldOnDsp(102, 4, {1000, 0, 0.7f, 1});
  HoldOnDsp(105, 4, {1000, 0, 0.7f, 1});
  auto handler = Open(SmallScheme(), true);
  ASSERT_TRUE(handler);
  // Twelve rounds, with `waited` going from 0 to 110. Waiting for the sleeper first means the
  // check has sent its query and is parked on the clock before the count is read: 1 query at 0, 2
  // at 10, 12 at 110. Advancing earlier could move the time before the check had begun to sleep.
  for (int waited = 0; waited < 120; waited += 10) {
    clock_.WaitForSleepers(1);
    EXPECT_EQ(VersionQueries(), static_cast<std::size_t>(waited / 10 + 1)) << waited;
    EXPECT_THAT(Logged(), Not(HasSubstr("checking coherence for dsp")));
    clock_.Advance(10s);
  }
  // The last advance brought the clock to 120 s, and the check now runs on its own thread, so its
  // end is awaited. The count stays at 12: the timeout is taken without a thirteenth query. The
  // 120.000000 seconds in the log are manual clock time.
  ASSERT_TRUE(WaitForLog("coherence check ended"));
  EXPECT_EQ(VersionQueries(), 12u);
  const std::string logged = Logged();
  EXPECT_THAT(logged, HasSubstr("[INFO] started coherence check routine"));
  EXPECT_THAT(logged, HasSubstr("[INFO] waiting for firmware to be ready"));
  EXPECT_THAT(logged, HasSubstr("[INFO] reached timeout of 120 sec, starting coherence check anyway"));
  EXPECT_THAT(logged, HasSubstr("[INFO] checking coherence for dsp section[FACTORY]channel[CHL001]"));
  EXPECT_THAT(logged, HasSubstr("[INFO] coherence check ended in 120.000000 seconds, 0 error/s found and corrected"));
}

// Five blocks are prepared but just two count as errors: 116 for its type and 105 for a FREQ that
// is 0.02 away. The failed reads on 115 are logged and leave the stored values alone.
TEST_F(Coherence, DriftedBlocksAreCorrectedAndTheFileRewritten) {
  HoldOnDsp(115, 4, {8000, 5, 0.7f, 1});           // type and boost reads fail below: kept as stored
  HoldOnDsp(116, 18, {18000, 0, 0.7f, 1});         // another type: HP_FILTER
  HoldOnDsp(101, 0, {-20});                        // a volume: read, never compared
  HoldOnDsp(102, 4, {1000.005f, 0, 0.7f, 1});      // within 0.01: left
  HoldOnDsp(105, 4, {1000.02f, 0, 0.7f, 1});       // beyond: corrected
  // ScriptOnce replaces a single answer, so these two lines depend on the check visiting
  // FACTORY/CHL001/FILTER01 first and reading BOOST before its other parameters. A different
  // visiting order would make another block fail.
  board_->ScriptOnce(0x88, 0x96, Answer::Data({}, 0x21));  // the first filter type read, FACTORY/CHL001/FILTER01
  board_->ScriptOnce(0x88, 0x98, Answer::Data({}, 0x21));  // its first parameter read, BOOST
  const std::string path = SmallScheme();
  auto handler = Open(path, true);
  ASSERT_TRUE(handler);
  ASSERT_TRUE(WaitForLog("coherence check ended"));
  const std::string logged = Logged();
  EXPECT_THAT(logged, HasSubstr("[INFO] firmware ready, starting coherence check"));
  // Matches the tail of a duration such as 0.000000 seconds, so the exact time is left open while
  // the count of 2 is fixed.
  EXPECT_THAT(logged, HasSubstr("0 seconds, 2 error/s found and corrected"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error reading filter type (byte) from dsp block "
                                "{Section:FACTORY Channel:CHL001 Block:FILTER01} : PARAM_PARAMETER_ERR"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error reading parameter BOOST from dsp block "
                                "{Section:FACTORY Channel:CHL001 Block:FILTER01} : PARAM_PARAMETER_ERR"));
  EXPECT_THAT(logged, HasSubstr("[WARNING] found not synced block {Section:INPUT Channel:CHL002 Block:FILTER01}, "
                                "updating dsp file with updated values"));
  EXPECT_THAT(logged, HasSubstr("[DEBUG] skipping coherence check for block {Section:INPUT Channel:CHL001 Block:RBACK-1}"));

  // The DSP holds type 4 and BOOST 5 for this block, yet the stored HS_FILTER and -3 must survive.
  // The value_or fallbacks here and below differ from the expected values, so a failed lookup
  // cannot pass as a match.
  const BlockInfo kept{"FACTORY", "CHL001", "FILTER01"};
  EXPECT_EQ(handler->GetFilterType(kept).value_or(""), "HS_FILTER");
  EXPECT_EQ(handler->GetParameter(kept, "BOOST").value_or(0), -3.0f);
  EXPECT_EQ(handler->GetFilterType({"FACTORY", "CHL001", "FILTERLIMIT01"}).value_or(""), "HP_FILTER");
  // The DSP's 1000.005 is within tolerance, so memory keeps its own 1000 and does not take the
  // value read. The 1000.02 on the next line is beyond it and is taken over.
  EXPECT_EQ(handler->GetParameter({"INPUT", "CHL001", "FILTER01"}, "FREQ").value_or(0), 1000.0f);
  EXPECT_EQ(handler->GetParameter({"INPUT", "CHL002", "FILTER01"}, "FREQ").value_or(0), 1000.02f);
  EXPECT_EQ(handler->GetParameter({"INPUT", "CHL001", "VOLUME01"}, "GAIN").value_or(1), 0.0f);
  // The payload is the block number, high byte first, then the parameter number: {0, 101, 0} is
  // parameter 0 of block 101. It shows that the volume was read, although its -20 against the
  // stored 0 was not counted as an error.
  bool volume_read = false;
  for (const simboard::Request& request : DspRequests(0x98)) volume_read |= request.payload == wirebus::Bytes{0, 101, 0};
  EXPECT_TRUE(volume_read);

  handler->Close();
  // Decoded afresh from the file with an empty bypass map, so these values come from what was
  // written and not from the handler's memory.
  Structure on_disk;
  ASSERT_TRUE(DecodeDspStruct(basekit::ReadFile(path).value_or(""), on_disk, {}, log_));
  EXPECT_EQ(on_disk.Sections["INPUT"]["CHL002"]["FILTER01"].Parameters["FREQ"].Value, 1000.02f);
  EXPECT_EQ(on_disk.Sections["FACTORY"]["CHL001"]["FILTERLIMIT01"].Type, "HP_FILTER");
}

// The manual clock is never advanced here, so the sleeping check cannot wake by itself and Close
// has to end the wait. WaitForSleepers makes sure that the wait has begun, with one query sent.
TEST_F(Coherence, CloseCutsTheWaitForTheFirmwareShort) {
  board_->Script(0x80, 0x80, Answer::Data({}, 0x01));
  auto handler = Open(SmallScheme(), true);
  ASSERT_TRUE(handler);
  clock_.WaitForSleepers(1);
  handler->Close();
  EXPECT_THAT(Logged(), Not(HasSubstr("coherence check ended")));
  EXPECT_EQ(VersionQueries(), 1u);
}

TEST_F(Coherence, ASchemeThatCannotBeReadOrDecodedFailsCreation) {
  struct Case {
    std::string name;
    std::string text;  // empty: no file
    std::string error;
  };
  const Case cases[] = {
      {"missing", "", "open " + folder_.PathOf("missing") + ": no such file or directory"},
      {"not json", "{\"structure\": [", "json: "},
      {"wrong type", "{\"projectname\": 5}", "json: "},
  };
  for (const Case& c : cases) {
    // PathOf alone names a file without creating it, which gives the missing case. The third text
    // is valid JSON whose projectname has the wrong type, and it must be refused with the same
    // json prefix.
    const std::string path = c.text.empty() ? folder_.PathOf(c.name) : folder_.Put(c.name, c.text);
    // Called directly because Open would record the expected failure as a test failure. The check
    // is asked for, yet no request may reach the board when the scheme cannot be loaded.
    auto handler = NewDspHandler(path, comm_, "", true, false, log_, clock_);
    ASSERT_FALSE(handler) << c.name;
    EXPECT_THAT(handler.error().Text(), HasSubstr(c.error)) << c.name;
  }
  EXPECT_THAT(Logged(), HasSubstr("[ERROR] error decoding JSON file: json: "));
  EXPECT_TRUE(board_->Requests().empty());
}

TEST(BlockEquality, TypeCodeTypeAndOrderedValuesWithin001) {
  BlockStructure old_block{.Type = "HS_FILTER", .Tipo = 3, .Parameters = {{"FREQ", {1000, 20, 20000}}, {"RATIO", {2, 1, 20}}},
                           .parametersOrder = {"FREQ", "RATIO"}};
  struct Case {
    std::string name;
    std::function<void(BlockStructure&)> change;
    bool equal;
  };
  // RATIO stands in parametersOrder like FREQ, yet changing it from 2 to 9 still counts as equal.
  // FREQ at 1000.005 is 0.005 away and passes, while 999.98 is 0.02 away and does not.
  const Case cases[] = {
      {"same", [](BlockStructure&) {}, true},
      {"0.005 apart", [](BlockStructure& b) { b.Parameters["FREQ"].Value = 1000.005f; }, true},
      {"0.02 apart", [](BlockStructure& b) { b.Parameters["FREQ"].Value = 999.98f; }, false},
      {"never written", [](BlockStructure& b) { b.Parameters["RATIO"].Value = 9; }, true},
      {"limits", [](BlockStructure& b) { b.Parameters["FREQ"].Max = 1; }, true},
      {"type", [](BlockStructure& b) { b.Type = "LS_FILTER"; }, false},
      {"type code", [](BlockStructure& b) { b.Tipo = 2; }, false},
      {"number and bypass", [](BlockStructure& b) { b.Block_n = 9, b.Bypass = true; }, true},
  };
  basekit::Logger log{basekit::LogStyle::kLeveled, [](std::string_view) {}};
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next comparison.
    BlockStructure changed = copyBlock(old_block);
    c.change(changed);
    EXPECT_EQ(checkBlockEquality(old_block, changed, log), c.equal) << c.name;
  }
}

}  // namespace
}  // namespace dsp
