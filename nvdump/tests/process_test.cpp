// The built nvdump over the simulated board, with the simulated hardware daemon's scheme and a FRAM
// record declared for each of its blocks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "basekit/files.h"
#include "boardbus/dsp/scheme.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace nvdump {
namespace {

using simboard::Bytes;
using ::testing::HasSubstr;
using ::testing::Not;

// Values in a record of each block type of the scheme.
std::size_t ValuesOf(std::uint8_t tipo) {
  // Three header bytes plus four per value must equal the length checkDataLen expects, or the tool
  // refuses the record: type 61 gives 3 + 4 * 8 = 35. The default of one value suits the 7-byte
  // types only, so a scheme block of a type with another length needs its own case here.
  switch (tipo) {
    case 4: case 16: case 41: case 48: return 4;
    case 11: return 2;
    case 61: return 8;
    case 69: return 0;
    default: return 1;
  }
}

// Runs the real binary as a child process against a simulated board that holds a valid record for
// each block of the scheme. Tests change the board or script a fault, start the tool through Dump,
// then look at its status, its two output streams, the files it left and the requests the board
// received.
class NvdumpProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    basekit::Logger quiet(basekit::LogStyle::kLeveled, [](std::string_view) {});
    ASSERT_TRUE(dsp::DecodeDspStruct(basekit::ReadFile(SIMHAL_SCHEME).value_or(""), scheme_, {}, quiet));
    // The scheme is copied: the tool opens it for writing, which must not touch the fixture.
    scheme_path_ = folder_.Put("dsp.json", basekit::ReadFile(SIMHAL_SCHEME).value_or(""));
    board_->Edit([this](simboard::BoardState& s) {
      for (const auto& [section, channels] : scheme_.Sections) {
        for (const auto& [channel, blocks] : channels) {
          for (const auto& [key, block] : blocks) {
            simboard::DspBlock record{block.Tipo, static_cast<std::uint8_t>(block.Page), block.Dsp_addr, {}};
            // Values are the block number plus quarters, so block 3 holds 3, 3.25, 3.5 and 3.75. A
            // value shows both its block and its position, and quarters of such small numbers are
            // exact in a float, so they print without rounding.
            for (std::size_t i = 0; i < ValuesOf(block.Tipo); ++i) record.values.push_back(block.Block_n + 0.25f * i);
            // The board keys its records by a 16-bit number, so block numbers in the scheme must
            // be unique and at most 65535; otherwise one record would replace another.
            s.dsp.blocks[static_cast<std::uint16_t>(block.Block_n)] = record;
          }
        }
      }
    });
    // The tool does not create its destination, so the folder has to exist before a run that is
    // meant to succeed.
    std::filesystem::create_directory(folder_.PathOf("dump"));
  }
  struct Run {
    // -2 remains when waiting yields no exit status, and no test expects it, so such a run cannot
    // pass for a finished one.
    int status = -2;
    std::string out;
    std::string err;
  };
  Run Dump(std::vector<std::string> args) {
    // The defaults go in front, so that a test's own -port or -scheme comes later on the command
    // line and takes precedence.
    args.insert(args.begin(), {"-port", board_->Path(), "-scheme", scheme_path_});
    progtest::Program program(NVDUMP_BINARY, args, progtest::NextRunFiles(folder_.Root()));
    Run run;
    run.status = program.Wait(std::chrono::seconds(120)).value_or(-2);
    run.out = program.Out();
    run.err = program.Err();
    return run;
  }
  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.PathOf("dump"))) {
      names.push_back(entry.path().filename());
    }
    std::ranges::sort(names);
    return names;
  }
  // The document's name contains the minute of the run, so it is found by its prefix and
  // extension. An empty result means that no document was written.
  std::string Document() const {
    for (const std::string& name : DumpFiles()) {
      if (name.starts_with("FRAM_DUMP_SIMAMP-4_") && name.ends_with(".json")) return folder_.Read("dump/" + name);
    }
    return "";
  }
  // Address 0x88 with command 0xAE is a FRAM read. The count runs over the requests the board has
  // recorded, so a test with several runs clears them before each one.
  std::size_t FramReads() const {
    std::size_t n = 0;
    for (const auto& request : board_->Requests()) n += request.address == 0x88 && request.command == 0xAE ? 1 : 0;
    return n;
  }

  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"nvdump_process"};
  dsp::Structure scheme_;
  std::string scheme_path_;
};

TEST_F(NvdumpProcess, AFullDumpWritesEveryBlockAndTheDocument) {
  const Run run = Dump({"-dest", folder_.PathOf("dump")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> files = DumpFiles();
  EXPECT_EQ(files.size(), 101u);  // 100 blocks and the document
  EXPECT_FALSE(folder_.Has("dump/errors.log"));
  EXPECT_EQ(folder_.Read("dump/2_MUTE01.bin"), std::string("\x0F\x20\x01\x00\x00\x00\x40", 7));  // 2.0 at 0x0120
  EXPECT_EQ(folder_.Read("dump/4_RBACK-1.bin"), std::string("\xC5\x40\x01", 3));                 // type 69 on page 1, at 0x0140
  const std::string document = Document();
  ASSERT_FALSE(document.empty()) << ::testing::PrintToString(files);
  EXPECT_THAT(document, ::testing::MatchesRegex(R"(\{"projectname":"FRAM_DUMP_SIMAMP-4_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}\.[0-9]{2}","projectrevision":"1\.2","fs":48000,"structure":\{.*)"));
  // Parameters are kept in a map and come out by name, not in record order: BOOST is the second
  // value, 3.25, yet precedes FREQ, the first, 3. The address 304 is 0x0130.
  EXPECT_THAT(document, HasSubstr(R"("FILTER01":{"type":"PARAMETRIC_FILTER","tipo":4,"block_n":3,"dsp_addr":304,"page":0,"parameters":{"BOOST":{"value":3.25,"min":0,"max":0},"FREQ":{"value":3,"min":0,"max":0},"POLARITY":{"value":3.75,"min":0,"max":0},"Q":{"value":3.5,"min":0,"max":0}},"bypass":false})"));
  EXPECT_THAT(document, Not(HasSubstr("PARSING_ERROR")));
  // A failed read puts ERROR_ and the reason in the block's type, while a refused record gets
  // PARSING_ERROR, so the two checks cover both kinds of failure.
  EXPECT_THAT(document, Not(HasSubstr("ERROR_")));
  // Exactly one read per block: nothing is skipped, repeated or retried.
  EXPECT_EQ(FramReads(), 100u);
  for (std::string_view line : {"[INFO] checking microcontroller connection", "[INFO] done, communication works correctly",
                                "[INFO] dumping fram memory ..."}) {
    EXPECT_THAT(run.err, HasSubstr(line));
  }
  // Standard output is kept for the single-block mode; the log lines of a dump go to standard
  // error.
  EXPECT_EQ(run.out, "");
}

TEST_F(NvdumpProcess, ATimedOutBlockIsListedAndTheWalkGoesOn) {
  // The first block in key order: FACTORY, CHL001, DELAY01.
  board_->ScriptOnce(0x88, 0xAE, simboard::Answer::Device().With(simboard::Fault::kNoAnswer));
  // The short timeout keeps the wait for the silent block brief, and its 300 ms reappears in the
  // expected error text.
  const Run run = Dump({"-dest", folder_.PathOf("dump"), "-timeout", "300"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(DumpFiles().size(), 101u);  // 99 blocks, the document and errors.log
  EXPECT_FALSE(folder_.Has("dump/57_DELAY01.bin"));
  // The whole file is compared, so the space at the end of the bus's message and the lack of a
  // closing newline are part of the expectation.
  EXPECT_EQ(folder_.Read("dump/errors.log"),
            "skipping dump for FACTORY.CHL001.DELAY01 : response timeout [ timeout 300 ms ] ");
  // A failed read leaves an empty parameter object and zeros, unlike a refused record, whose
  // parameters are null.
  EXPECT_THAT(Document(), HasSubstr(R"("DELAY01":{"type":"ERROR_response timeout [ timeout 300 ms ] ","tipo":0,"block_n":0,"dsp_addr":0,"page":0,"parameters":{},"bypass":false})"));
  EXPECT_THAT(run.err, HasSubstr("[INFO] there were 1 errors during the dump process"));
  EXPECT_THAT(run.err, HasSubstr("[INFO] saving errors on " + folder_.PathOf("dump") + "/errors.log"));
}

TEST_F(NvdumpProcess, AMissingDestinationFailsEveryFileAndEndsWithStatusOne) {
  const std::string missing = folder_.PathOf("nowhere");
  const Run run = Dump({"-dest", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A raw file that cannot be written is only logged, and the walk goes on; the count of 100 reads
  // below confirms it. The document is what ends the process, with status 1, before errors.log is
  // attempted.
  EXPECT_THAT(run.err, HasSubstr("[ERROR] error writing bin file for block FACTORY.CHL001.DELAY01 : cannot create binary "
                                 "file: open " + missing + "/57_DELAY01.bin: no such file or directory\n"));
  EXPECT_THAT(run.err, HasSubstr("[FATAL] open " + missing + "/FRAM_DUMP_SIMAMP-4_"));
  EXPECT_THAT(run.err, Not(HasSubstr("saving errors on")));
  EXPECT_EQ(FramReads(), 100u);
}

TEST_F(NvdumpProcess, SingleBlockMode) {
  // Block 0 is added to show that zero is an ordinary block number and not taken for an unset
  // option. Address 0x2210 prints low byte first as 16 34, and 1.0 as 0 0 128 63.
  board_->Edit([](simboard::BoardState& s) { s.dsp.blocks[0] = {15, 0, 0x2210, {1}}; });
  struct Case {
    std::string single;
    int status;
    std::string out;
    std::string err;
    std::size_t reads;
  };
  // The reads column separates the failures: 70000 and -5 are refused before the bus is used,
  // while 999 is sent and refused by the DSP. In block 3, 48 1 is 0x0130 and 0 0 64 64 is 3.0.
  const Case cases[] = {
      {"0", 0, "block 0: \n[15 16 34 0 0 128 63]\n", "[INFO] reading a single block\n", 1},
      {"3", 0, "block 3: \n[4 48 1 0 0 64 64 0 0 80 64 0 0 96 64 0 0 112 64]\n", "", 1},
      {"70000", 1, "", "[ERROR] error reading from FRAM : block number 70000 out of range\n", 0},
      {"-5", 1, "", "[ERROR] error reading from FRAM : block number -5 out of range\n", 0},
      {"999", 1, "", "[ERROR] error reading from FRAM : PARAM_UNKNOWNBLOCK_ERR\n", 1},
  };
  for (const Case& c : cases) {
    board_->ClearRequests();
    const Run run = Dump({"-single", c.single, "-dest", folder_.PathOf("dump")});
    EXPECT_EQ(run.status, c.status) << c.single << run.err;
    EXPECT_EQ(run.out, c.out) << c.single;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << c.single;
    EXPECT_EQ(FramReads(), c.reads) << c.single;
  }
  // The single mode leaves the destination untouched, even though -dest was given.
  EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(NvdumpProcess, StartUpFailuresAndHelp) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void()> setup;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a silent microcontroller", {"-timeout", "300"},
       [this] { board_->Script(0x80, 0xAB, simboard::Answer::Device().With(simboard::Fault::kNoAnswer)); }, 1,
       "[FATAL] FATAL: cannot communicate with micro\n"},
      {"a missing scheme", {"-scheme", folder_.PathOf("none.json")}, [] {}, 1,
       "[FATAL] open " + folder_.PathOf("none.json") + ": no such file or directory\n"},
      {"a scheme that does not decode", {"-scheme", folder_.Put("bad.json", "{\"structure\": 3}")}, [] {}, 1,
       "[ERROR] error decoding JSON file: "},
      {"help", {"-help", "-single", "3"}, [] {}, 0, "  -single int\n    \tread a single block and print to stdout (default -1)\n"},
      {"the parser's help", {"-h"}, [] {}, 2, "Usage of"},
      {"an unknown option", {"-nosuch"}, [] {}, 2, "flag provided but not defined: -nosuch\n"},
  };
  for (const Case& c : cases) {
    // The first case's silent microcontroller would otherwise stay scripted and stop later cases
    // early, so scripts are cleared before each case installs its own.
    board_->ClearScripts();
    board_->ClearRequests();
    c.setup();
    const Run run = Dump(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << c.name;
    // None of these runs may get as far as FRAM, not even the help case, which also passes -single
    // 3.
    EXPECT_EQ(FramReads(), 0u) << c.name;
  }
  const Run no_port = Dump({"-port", folder_.PathOf("no-tty")});
  EXPECT_EQ(no_port.status, 1);
  // This failure goes to the process log, whose lines start with a date and time instead of a
  // bracketed level, hence the pattern. It must match the whole of standard error, so nothing may
  // be printed ahead of it.
  EXPECT_THAT(no_port.err, ::testing::MatchesRegex("[0-9/]+ [0-9:]+ Cannot create Wirebus communicator : error on NewCommunicator\\(\\) : .*"));
}

}  // namespace
}  // namespace nvdump
