// The built dsp_feeder over the simulated board, on folders of release files.

#include "src/feeder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace dsp_feeder {
namespace {

using simboard::Bytes;
using ::testing::HasSubstr;
using ::testing::Not;

// The cases cover the last of two names, upper-case extensions, a kind that is absent, names where
// only the last dot counts, and an empty list.
TEST(Images, TheLastOfEachKindInNameOrderWithTheExactExtension) {
  struct Case {
    std::vector<std::string> names;
    std::string program;
    std::string parameters;
  };
  const Case cases[] = {
      {{"a.boot", "b.boot", "x.prm"}, "b.boot", "x.prm"},
      {{"FIRMWARE.BOOT", "p.PRM"}, "", ""},
      {{"x.prm"}, "", "x.prm"},
      {{"a.boot.bak", "boot", ".boot", "r.prm", "s.prm"}, ".boot", "s.prm"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    const Images images = ChooseImages(c.names);
    EXPECT_EQ(images.program, c.program) << ::testing::PrintToString(c.names);
    EXPECT_EQ(images.parameters, c.parameters) << ::testing::PrintToString(c.names);
  }
}

// Byte i is i * 7 + seed, cut to eight bits: seed 1 gives 1, 8, 15. Bytes 128 places apart always
// differ, so swapped neighbouring blocks would show, and the seed tells one image from another.
Bytes Counting(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// The file, then zeros up to whole blocks of 128.
Bytes Padded(Bytes bytes) {
  // Rounds the size up: 300 becomes 427 / 128 = 3 blocks, or 384 bytes, and 130 becomes 256. A
  // whole multiple, zero included, is left as it is.
  bytes.resize((bytes.size() + 127) / 128 * 128, 0);
  return bytes;
}

// Each test gets its own simulated board and release folder. Put fills the folder, Feed runs the
// built program against the board's port, and the test then reads the exit status, the output and
// what the board received.
class Feeder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
  }
  void Put(std::string_view name, const Bytes& bytes) {
    folder_.Put(std::string("release/") + std::string(name), std::string(bytes.begin(), bytes.end()));
  }
  struct Run {
    // Stands for a run that gave no exit status in time; no test expects -2, so such a run cannot
    // pass for a finished one.
    int status = -2;
    std::string out;
    std::string err;
  };
  Run Feed(std::vector<std::string> args) {
    progtest::Program program(DSP_FEEDER_BINARY, args, progtest::NextRunFiles(folder_.Root()));
    Run run;
    // The output is read only after this wait, when the program has had its time to write
    // everything.
    run.status = program.Wait(std::chrono::seconds(60)).value_or(-2);
    run.out = program.Out();
    run.err = program.Err();
    return run;
  }
  // An empty job leaves the -job option out, so that the program's own default is what gets
  // tested.
  std::vector<std::string> Args(std::string job = "") {
    std::vector<std::string> args = {"-port", board_->Path(), "-folder", folder_.PathOf("release")};
    if (!job.empty()) args.insert(args.end(), {"-job", job});
    return args;
  }
  // Counts over everything the board has recorded, which may span several runs unless
  // ClearRequests is called between them.
  std::size_t RequestsOf(std::uint8_t command) const {
    std::size_t n = 0;
    for (const auto& request : board_->Requests()) n += request.command == command ? 1 : 0;
    return n;
  }

  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"dsp_feeder"};
};

TEST_F(Feeder, AllLoadsTheLastProgramThenTheParameters) {
  const Bytes a = Counting(200, 1), b = Counting(300, 2), x = Counting(130, 3);
  Put("a.boot", a);
  Put("b.boot", b);
  Put("x.prm", x);
  Put("FIRMWARE.BOOT", Counting(50, 4));
  const Run run = Feed(Args());
  EXPECT_EQ(run.status, 0) << run.err;
  const simboard::BoardState state = board_->State();
  // Image b has 300 bytes, so the board must hold 384: the file and 84 zeros. The shorter a.boot
  // must leave no trace.
  EXPECT_EQ(state.dsp.program, Padded(b));
  EXPECT_EQ(state.dsp.program_sum_matched, true);
  EXPECT_EQ(state.dsp.parameters, Padded(x));
  EXPECT_EQ(state.dsp.parameters_sum_matched, true);
  EXPECT_THAT(run.err, HasSubstr("dsp_feeder version 0.0.1\n"));
  EXPECT_LT(run.err.find("Start programming DSP program"), run.err.find("Start programming DSP parameters"));
  EXPECT_THAT(run.err, HasSubstr("[INFO] dsp scheme programming ended."));
  EXPECT_THAT(run.err, HasSubstr("[INFO] parameter programming ended correctly."));
  // The percentages are of the unpadded size: 128 of 300 bytes is 42, 256 is 85, and 128 of 130 is
  // 98. The bars show one mark for each block before the last.
  EXPECT_EQ(run.out, "\n[ == 100  ]\n\n[ = 100  ]\n");  // 42, 85, 100; then 98, 100
}

TEST_F(Feeder, EachJobLoadsOnlyWhatItNames) {
  struct Case {
    std::string job;
    bool program;
    bool parameters;
  };
  // Job names match exactly, so "ALL" and "both" load nothing and still end with status 0.
  const Case cases[] = {{"prg", true, false}, {"prm", false, true}, {"ALL", false, false}, {"both", false, false}};
  Put("p.boot", Counting(10, 1));
  Put("p.prm", Counting(10, 2));
  for (const Case& c : cases) {
    // The board outlives each run; without this, the 0x91 of the "prg" case would be counted again
    // in the "prm" case.
    board_->ClearRequests();
    const Run run = Feed(Args(c.job));
    EXPECT_EQ(run.status, 0) << c.job << run.err;
    EXPECT_EQ(RequestsOf(0x91), c.program ? 1u : 0u) << c.job;
    EXPECT_EQ(RequestsOf(0x99), c.parameters ? 1u : 0u) << c.job;
  }
}

// FIRMWARE.BOOT does not count as a program because extensions are compared with their case, so
// the program is missing while the parameters still load.
TEST_F(Feeder, AMissingImageIsReportedAndTheOtherJobStillRuns) {
  Put("x.prm", Counting(10, 2));
  Put("FIRMWARE.BOOT", Counting(10, 1));
  const Run run = Feed(Args());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("[ERROR] no .boot file in " + folder_.PathOf("release")));
  EXPECT_EQ(RequestsOf(0x91), 0u);
  EXPECT_EQ(board_->State().dsp.parameters_sum_matched, true);

  // The job here is "prg", whose image is missing, so the run fails without loading anything.
  const Run prm_only = Feed(Args("prg"));
  EXPECT_EQ(prm_only.status, 1);
  // Requests were not cleared, so this one is from the first run; a second would mean that "prg"
  // had loaded parameters too.
  EXPECT_EQ(RequestsOf(0x99), 1u);
}

// The board refuses a block of the program. Its loader fails, Run notes that and goes on, so
// status 1 and matching parameters are expected together.
TEST_F(Feeder, AFailedProgramLoadEndsWithStatusOneAfterTheParameters) {
  Put("p.boot", Counting(300, 1));
  Put("p.prm", Counting(10, 2));
  board_->ScriptOnce(0x88, 0x92, simboard::Answer::Result(0x16));
  const Run run = Feed(Args());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("[ERROR] error : "));
  EXPECT_EQ(RequestsOf(0x93), 0u);  // no end command after the refused block
  EXPECT_EQ(board_->State().dsp.parameters_sum_matched, true);
  EXPECT_THAT(run.err, Not(HasSubstr("dsp scheme programming ended.")));
}

// Each run has one bad argument, first the folder and then the port. Both end in a fatal line with
// status 1, before any load starts.
TEST_F(Feeder, ThePortIsOpenedBeforeTheFolderIsRead) {
  const Run missing = Feed({"-port", board_->Path(), "-folder", folder_.PathOf("nowhere")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("error getting files list : open " + folder_.PathOf("nowhere") +
                                     ": no such file or directory"));
  Put("p.boot", Counting(10, 1));
  const Run no_port = Feed({"-port", folder_.PathOf("no-tty"), "-folder", folder_.PathOf("release")});
  EXPECT_EQ(no_port.status, 1);
  EXPECT_THAT(no_port.err, HasSubstr("error on NewCommunicator() : "));
  EXPECT_THAT(no_port.err, Not(HasSubstr("Start programming")));
}

// -v returns before the folder is used, so "/x" need not exist. No options at all means an empty
// folder, hence usage with status 0, whereas an unknown option and -h end with 2.
TEST_F(Feeder, VersionUsageAndBadOptions) {
  const Run version = Feed({"-v", "-folder", "/x"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.0.1\n");
  const Run usage = Feed({});
  EXPECT_EQ(usage.status, 0);
  EXPECT_THAT(usage.err, HasSubstr("  -folder string\n    \tfolder containing the binary files to load \n"));
  EXPECT_THAT(usage.err, HasSubstr("(default \"COM1\")"));
  EXPECT_EQ(Feed({"-nosuch"}).status, 2);
  EXPECT_EQ(Feed({"-h"}).status, 2);
}

}  // namespace
}  // namespace dsp_feeder
