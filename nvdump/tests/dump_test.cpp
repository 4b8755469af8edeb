// The walk over the simulated DSP: a small scheme with a record of each outcome, to its golden dump
// document, the failures listed and the raw files.

#include "src/dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "basekit/files.h"
#include "jsontext/writer.h"
#include "progtest/temp_folder.h"
#include "progtest/time_zone.h"
#include "simboard/simboard.h"

namespace nvdump {
namespace {

using simboard::Bytes;

// Gives each test its own simulated board, a communicator on the board's port, the decoded small
// scheme and an empty folder for the raw files. The board has to start first, since the
// communicator opens the path it reports.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    auto comm = wirebus::NewCommunicator(board_->Path(), 500, 115200, log_);
    ASSERT_TRUE(comm) << comm.error().Text();
    comm_ = std::move(*comm);
    auto text = basekit::ReadFile(FIXTURES_DIR "/mini-scheme.json");
    ASSERT_TRUE(text);
    ASSERT_TRUE(dsp::DecodeDspStruct(*text, scheme_, {}, log_));
  }
  void TearDown() override { (void)comm_.Close(); }

  std::unique_ptr<simboard::SimBoard> board_;
  // The sink holds `this` and appends to lines_, which is declared after the logger, so nothing
  // may be logged until the whole fixture is constructed.
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_ += line; }};
  std::string lines_;
  wirebus::Communicator comm_;
  dsp::Structure scheme_;
  progtest::TempFolder dest_{"nvdump"};
};

TEST_F(Walk, EachOutcomeToItsRecordInTheDocument) {
  // Each record is the type, the page, the DSP address and the values. Block 12 is thus type 15 on
  // page 1 at 290 (0x0122), holding 1.0.
  board_->Edit([](simboard::BoardState& s) {
    s.dsp.blocks[12] = {15, 1, 290, {1}};
    s.dsp.blocks[13] = {4, 0, 300, {1000, -3.5f, 0.707f, 0}};
    s.dsp.blocks[14] = {4, 0, 310, {1}};  // a value where the type has four
    s.dsp.blocks[15] = {61, 0, 500, {1, 2, 3, 4, 5, 6, 7, 8}};
    // All bits set is a NaN. One value gives the 7 bytes type 15 requires, so the length check
    // passes and the finite check is what refuses it.
    s.dsp.blocks[16] = {15, 0, 400, {std::bit_cast<float>(0xFFFFFFFFu)}};
    s.dsp.blocks[17] = {69, 1, 600, {}};
  });
  const Walked walked = WalkBlocks(scheme_, comm_, dest_.Root(), log_);
  EXPECT_EQ(jsontext::Marshal(walked.document).value_or("<not encodable>"),
            basekit::ReadFile(FIXTURES_DIR "/mini-dump.json").value_or("<no golden file>"));
  // The order is the walk's key order, INPUT before OUTPUT and FILTER02 before GAIN01, with read
  // failures and refused records mixed as they occur.
  EXPECT_THAT(walked.errors, ::testing::ElementsAre(
                                 "error parsing INPUT.CHL001.FILTER02 : wrong data lenght: expected 19 , received 7",
                                 "skipping dump for INPUT.CHL001.GAIN01 : block number 70000 out of range",
                                 "error parsing OUTPUT.CHL001.MUTE02 : value 0 is not a finite number",
                                 "skipping dump for OUTPUT.CHL001.VOLUME01 : PARAM_UNKNOWNBLOCK_ERR"));
  // A raw file for every block read, refused records included; none for a failed read.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dest_.Root())) files.push_back(entry.path().filename());
  // Directory iteration has no guaranteed order, so the names are sorted before they are compared.
  std::ranges::sort(files);
  EXPECT_THAT(files, ::testing::ElementsAre("12_MUTE01.bin", "13_FILTER01.bin", "14_FILTER02.bin", "15_PKCOMP01.bin",
                                            "16_MUTE02.bin", "17_RBACK-1.bin"));
  // The length is passed because the record contains zero bytes, which would cut a plain C string
  // short. 0x8F is page bit 0x80 with type 15, 22 01 is 0x0122 and 00 00 80 3F is 1.0.
  EXPECT_EQ(dest_.Read("12_MUTE01.bin"), std::string("\x8F\x22\x01\x00\x00\x80\x3F", 7));
  EXPECT_EQ(dest_.Read("16_MUTE02.bin"), std::string("\x0F\x90\x01\xFF\xFF\xFF\xFF", 7));
  EXPECT_EQ(std::filesystem::status(dest_.PathOf("12_MUTE01.bin")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  // Block 70000 never reached the bus: no other block's record shows under its number.
  for (const auto& request : board_->Requests()) {
    // Cut to 16 bits, 70000 becomes 70000 - 65536 = 4464, or 0x1170, which a request carries high
    // byte first.
    EXPECT_NE(request.payload, (Bytes{0x11, 0x70})) << "block 4464 was read";
  }
  EXPECT_THAT(lines_, ::testing::HasSubstr("[ERROR] error getting FRAM data: PARAM_UNKNOWNBLOCK_ERR\n"));
  EXPECT_THAT(lines_, ::testing::HasSubstr("[WARNING] skipping dump for OUTPUT.CHL001.VOLUME01\n"));
}

TEST(DumpName, TheProjectAndTheLocalMinute) {
  // DumpName works in local time, so the zone is pinned to keep the expected text the same on
  // every machine.
  progtest::TimeZone zone("UTC");
  const auto when = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(14) +
                    std::chrono::minutes(7) + std::chrono::seconds(59);
  // The 59 seconds show that the minute is cut, not rounded: 14:07:59 gives 14.07.
  EXPECT_EQ(DumpName("AMP4", when), "FRAM_DUMP_AMP4_2024-03-05_14.07");
  EXPECT_EQ(DumpName("AMP4", std::chrono::sys_days(std::chrono::year(2024) / 12 / 31)), "FRAM_DUMP_AMP4_2024-12-31_00.00");
}

}  // namespace
}  // namespace nvdump
