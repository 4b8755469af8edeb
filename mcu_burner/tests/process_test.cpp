// The built mcu_burner: its options, its exit statuses and its lines, over the simulated board with
// the microcontroller in its loader (the restart of an application costs 6 s of real waits).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace {

using simboard::Bytes;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

class BurnerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    board_->Edit([](simboard::BoardState& state) { state.micro.in_loader = true; });
    image_ = folder_.Put("image.bin", std::string(300, 'x'));
  }
  struct Run {
    int status = -2;
    std::string out;
    std::string err;
  };
  Run Burn(const std::vector<std::string>& args) {
    progtest::Program program(MCU_BURNER_BINARY, args, progtest::NextRunFiles(folder_.Root()));
    Run run;
    run.status = program.Wait(std::chrono::seconds(60)).value_or(-2);
    run.out = program.Out();
    run.err = program.Err();
    return run;
  }

  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"mcu_burner_process"};
  std::string image_;
};

TEST_F(BurnerProcess, ProgramsAndTellsHowLongItTook) {
  const Run run = Burn({"-file", image_, "-port", board_->Path(), "-blsize", "320"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, MatchesRegex("mcu_burner version 0\\.0\\.1\n\n\\[ ==== 100  \\]\n"
                                    "Firmware caricato con successo in [0-9]+(\\.[0-9]+)?s\n"));
  const simboard::BoardState state = board_->State();
  EXPECT_EQ(state.micro.firmware_block_size, 64);  // 320 keeps its low 8 bits
  EXPECT_EQ(state.micro.firmware.size(), 320u);
  EXPECT_EQ(state.micro.firmware_sum_matched, true);
}

TEST_F(BurnerProcess, AFailureEndsWithStatusOneAndNoSuccessLine) {
  board_->ScriptOnce(0x80, 0x96, simboard::Answer::Device());
  board_->ScriptOnce(0x80, 0x96, simboard::Answer::Result(0xFB));
  const Run run = Burn({"-file", image_, "-port", board_->Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("WIREBUS_DATALEN_ERR"));
  EXPECT_THAT(run.out, Not(HasSubstr("Firmware caricato")));
}

TEST_F(BurnerProcess, OptionsVersionAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole standard output
    std::string err;  // part of standard error
  };
  const std::string missing = folder_.PathOf("none.bin");
  const Case cases[] = {
      {{"-v", "-file", image_}, 0, "mcu_burner version 0.0.1\n0.0.1\n", ""},
      {{}, 0, "mcu_burner version 0.0.1\n", "  -blsize uint\n    \tdata block size for sending [32, 64, 128], default 128 (default 128)\n"},
      {{"-file", image_, "-blsize", "256", "-port", board_->Path()}, 2, "mcu_burner version 0.0.1\n",
       "invalid value \"256\" for flag -blsize: its low 8 bits are 0\nUsage of"},
      {{"-file", missing, "-port", board_->Path()}, 1, "mcu_burner version 0.0.1\n",
       "error opening file " + missing + " : open " + missing + ": no such file or directory \n"},
      {{"-file", image_, "-port", folder_.PathOf("no-tty")}, 1, "mcu_burner version 0.0.1\n", "error on NewCommunicator() : "},
      {{"-blsize", "-1"}, 2, "", "invalid value \"-1\" for flag -blsize: parse error\n"},
      {{"-h"}, 2, "", "Usage of"},
  };
  for (const Case& c : cases) {
    board_->ClearRequests();
    const Run run = Burn(c.args);
    const std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << name << run.err;
    EXPECT_EQ(run.out, c.out) << name;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << name;
    if (c.status != 0 || c.args.empty() || c.args[0] == "-v") {
      EXPECT_TRUE(board_->Requests().empty()) << name;
    }
  }
}

}  // namespace
