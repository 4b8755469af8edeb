// The DSP loaders over the simulated board, and the progress bar.

#include "boardbus/dsploader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <sstream>

#include "board_fixture.h"
#include "boardbus/percprinter.h"
#include "progtest/temp_folder.h"

namespace dsploader {
namespace {

using simboard::Answer;
using wirebus::Bytes;

class Loaders : public wirebus::testing::OverSimBoard {
 protected:
  std::string PutFile(std::string_view name, const Bytes& bytes) {
    return folder_.Put(name, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<simboard::Request> RequestsOf(std::uint8_t command) {
    std::vector<simboard::Request> of;
    for (const auto& request : board_->Requests()) {
      if (request.command == command) of.push_back(request);
    }
    return of;
  }
  progtest::TempFolder folder_{"dsploader"};
  std::ostringstream out_;
};

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST_F(Loaders, AProgramArrivesInWholeBlocksFollowedByZerosAndItsSumMatches) {
  const Bytes program = Counting(300);
  PutFile("p.boot", program);
  ASSERT_TRUE(ProgLoader(folder_.Root(), "p.boot", 128, comm_, log_, out_));
  const simboard::BoardState state = board_->State();
  ASSERT_EQ(state.dsp.program.size(), 384u);
  EXPECT_EQ(Bytes(state.dsp.program.begin(), state.dsp.program.begin() + 300), program);
  EXPECT_EQ(Bytes(state.dsp.program.begin() + 300, state.dsp.program.end()), Bytes(84, 0));
  EXPECT_EQ(state.dsp.program_sum_matched, true);
  EXPECT_EQ(RequestsOf(0x92).size(), 3u);
  const std::uint32_t sum = std::accumulate(program.begin(), program.end(), std::uint32_t{0});
  EXPECT_EQ(RequestsOf(0x93).at(0).payload, (Bytes{static_cast<std::uint8_t>(sum >> 24), static_cast<std::uint8_t>(sum >> 16),
                                                   static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)}));
  EXPECT_EQ(out_.str(), "\n[ == 100  ]\n");  // 42, 85, 100
}

TEST_F(Loaders, TheParameterSetTakesItsOwnCommandsAndTexts) {
  PutFile("p.prm", Counting(64));
  ASSERT_TRUE(ParamLoader(folder_.Root(), "p.prm", 64, comm_, log_, out_));
  EXPECT_EQ(board_->State().dsp.parameters_sum_matched, true);
  EXPECT_EQ(RequestsOf(0x99).size(), 1u);
  EXPECT_EQ(RequestsOf(0x9A).size(), 1u);
  std::lock_guard lock(lines_mutex_);
  EXPECT_NE(basekit::Join(lines_, "").find("[INFO] parameter programming ended correctly."), std::string::npos);
}

TEST_F(Loaders, AnEmptyFileSendsStartAndAZeroSum) {
  PutFile("empty.boot", {});
  ASSERT_TRUE(ProgLoader(folder_.Root(), "empty.boot", 128, comm_, log_, out_));
  EXPECT_EQ(RequestsOf(0x91).size(), 1u);
  EXPECT_TRUE(RequestsOf(0x92).empty());
  EXPECT_EQ(RequestsOf(0x93).at(0).payload, (Bytes{0, 0, 0, 0}));
}

TEST_F(Loaders, ADeviceErrorMidStreamStopsWithItsText) {
  PutFile("p.boot", Counting(500));
  board_->ScriptOnce(0x88, 0x92, Answer::Device());
  board_->ScriptOnce(0x88, 0x92, Answer::Result(0x15));
  auto loaded = ProgLoader(folder_.Root(), "p.boot", 128, comm_, log_, out_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "error : ADAU_DATA_SIZE_ERR");
  EXPECT_EQ(RequestsOf(0x92).size(), 2u);
  EXPECT_TRUE(RequestsOf(0x93).empty());
}

TEST_F(Loaders, AFileThatCannotBeReadSendsNoEndCommand) {
  std::filesystem::create_directory(folder_.PathOf("folder.boot"));
  auto loaded = ProgLoader(folder_.Root(), "folder.boot", 128, comm_, log_, out_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "error reading file " + folder_.PathOf("folder.boot") + " : read " +
                                       folder_.PathOf("folder.boot") + ": is a directory");
  EXPECT_TRUE(RequestsOf(0x93).empty());

  auto missing = ProgLoader(folder_.Root(), "missing.boot", 128, comm_, log_, out_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + folder_.PathOf("missing.boot") + ": no such file or directory");
}

TEST_F(Loaders, AStartThatFailsSendsNothingMore) {
  PutFile("p.boot", Counting(10));
  board_->ScriptOnce(0x88, 0x91, Answer::Result(0x01));
  auto loaded = ProgLoader(folder_.Root(), "p.boot", 128, comm_, log_, out_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "error on WB_DSP_CMD_START_DSPPROG command : HAL_ERROR");
  EXPECT_TRUE(RequestsOf(0x92).empty());
}

TEST(ProgressBar, NumbersAtTheDivisorAndTheMarkBetween) {
  struct Case {
    std::string_view name;
    int div;
    std::string style;
    std::vector<int> values;
    std::string_view printed;
  };
  const Case cases[] = {
      {"ten blocks", 10, "=", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
       "\n[  10  20  30  40  50  60  70  80  90  100  ]\n"},
      {"three blocks", 10, "=", {33, 66, 100}, "\n[ == 100  ]\n"},
      {"a repeated value prints once", 10, "=", {50, 50, 99}, "\n[  50 = 100 ]\n"},
      {"a divisor outside 1 to 10 is 10", 11, "#", {5, 10}, "\n[ # 10  100 ]\n"},
      {"divisor 0 is 10", 0, "#", {20}, "\n[  20  100 ]\n"},
      {"an empty style is =", 5, "", {3, 5}, "\n[ = 5  100 ]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    percprinter::PercPrinter printer(out);
    printer.Init(c.div, c.style);
    printer.Start();
    for (int value : c.values) printer.Print(value);
    printer.End();
    EXPECT_EQ(out.str(), c.printed);
  }
}

}  // namespace
}  // namespace dsploader
