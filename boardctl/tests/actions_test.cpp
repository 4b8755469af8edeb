// The built boardctl over the simulated board: each set of options to the frames the board
// received, the output and the exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "progtest/temp_folder.h"
#include "run_boardctl.h"
#include "simboard/simboard.h"

namespace boardctl {
namespace {

using simboard::Answer;
using simboard::Bytes;
using ::testing::HasSubstr;

// The parts of a received request that the tests compare, in a form that can be written as a
// literal in the table below.
struct Sent {
  std::uint8_t address;
  std::uint8_t command;
  Bytes payload;
  // Needed by EXPECT_EQ on vectors of Sent; it compares address, command and every payload byte.
  bool operator==(const Sent&) const = default;
};

// Found by googletest through the namespace of Sent. The casts to int matter because a uint8_t
// would be streamed as a character; address 0x80 with command 0xA5 prints as {128, 165, ...}.
void PrintTo(const Sent& sent, std::ostream* os) {
  *os << "{" << int(sent.address) << ", " << int(sent.command) << ", " << ::testing::PrintToString(sent.payload) << "}";
}

class Boardctl : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    // A fatal assertion returns from SetUp, so the move below never touches a failed result.
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
  }
  // Copies the board's requests in their listed order, so comparing with an expected vector checks
  // the sequence of commands as well as their content.
  std::vector<Sent> Received() const {
    std::vector<Sent> sent;
    for (const auto& request : board_->Requests()) sent.push_back({request.address, request.command, request.payload});
    return sent;
  }

  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"boardctl"};
};

TEST_F(Boardctl, EachOptionSetSendsItsFramesPrintsAndEnds) {
  // Device addresses as they appear in the frames: the microcontroller's and the DSP's.
  constexpr std::uint8_t kMicro = 0x80, kDsp = 0x88;
  // One run of the program: its options, the preparation of the board, and what must come of it.
  struct Case {
    std::vector<std::string> args;
    // Runs on a board just put back to its defaults, to script answers or edit the state.
    std::function<void(simboard::SimBoard&)> setup;
    std::vector<Sent> sent;
    int status;
    std::string out;  // the whole standard output
    std::string err;  // part of standard error
  };
  // For the cases in which the default board answers as needed.
  const auto none = [](simboard::SimBoard&) {};
  // The -hardware rows show how the configuration bytes are read: the first four are the detected
  // flags, the last four the expected ones, lowest bit first. With {7, 0, 0, 0x80, 7, 0, 0, 0},
  // the 7 sets the first three flags on both sides and 0x80 in the fourth byte sets the last of
  // the 32 detected flags, hence FAILED. Seven bytes make 56 bits where 64 are required, which is
  // an error and not a mismatch.
  const Case cases[] = {
      {{}, none, {}, 0, "", ""},
      {{"-led", "on"}, none, {{kMicro, 0xA5, {1}}}, 0, "", "Setting LED status to on\n"},
      {{"-led", "off"}, none, {{kMicro, 0xA5, {0}}}, 0, "", ""},
      {{"-led", "ON"}, none, {{kMicro, 0xA5, {0}}}, 0, "", ""},
      {{"-frontal", "on"}, none, {{kMicro, 0xAF, {3, 1, 0, 0, 255}}}, 0, "", "Setting frontal LED status to on\n"},
      {{"-frontal", "ON"}, none, {{kMicro, 0xAF, {3, 0, 255, 255, 255}}}, 0, "", ""},
      {{"-led", "on"}, [](simboard::SimBoard& b) { b.Script(0x80, 0xA5, Answer::Result(0x01)); }, {{kMicro, 0xA5, {1}}},
       1, "", "Cannot set LED status to on : "},
      {{"-board"}, [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.board_revision = 1; }); },
       {{kMicro, 0x70, {}}}, 0, "Board revision : {Id:1 Name:MBX-101-C ADC:{Name:AK5534 Voltage:3.3}}\n", ""},
      {{"-board"}, [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.board_revision = 4; }); },
       {{kMicro, 0x70, {}}}, 0, "Unknown board revision : 4\n", ""},
      {{"-board", "-timeout", "300"}, [](simboard::SimBoard& b) { b.Script(0x80, 0x70, Answer::Device().With(simboard::Fault::kNoAnswer)); },
       {{kMicro, 0x70, {}}}, 1, "", "Cannot read board revision : response timeout [ timeout 300 ms ] \n"},
      {{"-hardware"}, none, {{kMicro, 0xA9, {}}}, 0,
       "Expected : [1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]\n"
       "Detected : [1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]\n"
       "Hardware status : OK\n",
       ""},
      {{"-hardware"}, [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.config = {7, 0, 0, 0x80, 7, 0, 0, 0}; }); },
       {{kMicro, 0xA9, {}}}, 0,
       "Expected : [1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]\n"
       "Detected : [1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1]\n"
       "Hardware status : FAILED\n",
       ""},
      {{"-hardware", "-board"}, [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.config = {7, 0, 0, 0, 7, 0, 0}; }); },
       {{kMicro, 0x70, {}}, {kMicro, 0xA9, {}}}, 1, "Board revision : {Id:3 Name:MBY-101-A ADC:{Name:AK5534 Voltage:3.3}}\n",
       "Cannot ask hardware status : wrong response data size, length=56, expected=64"},
      {{"-stopauto"}, none, {{kDsp, 0xA6, {0}}}, 0, "stopping all autosends\n", ""},
      {{"-startauto", "-stopauto"}, none, {{kDsp, 0xA6, {0}}, {kDsp, 0xA6, {1}}}, 0,
       "stopping all autosends\nstarting all autosends\n", ""},
      {{"-stopauto", "-startauto"}, [](simboard::SimBoard& b) { b.Script(0x88, 0xA6, Answer::Result(0x01)); },
       {{kDsp, 0xA6, {0}}}, 1, "stopping all autosends\ncannot stop autosends: HAL_ERROR\n", ""},
      {{"-sms", "1"}, none, {{kMicro, 0xA7, {1}}}, 0, "setting microcontroller state to 1\n", ""},
      {{"-sms", "256"}, none, {{kMicro, 0xA7, {0}}}, 0, "setting microcontroller state to 256\n", ""},
      {{"-sms", "2", "-setdac", "3"}, none, {}, 1,
       "setting microcontroller state to 2\ncannot set micro status to 2: invalid payload 10 : not 0x00 and not 0x01\n", ""},
      {{"-sms", "0"}, none, {}, 0, "", ""},
      {{"-setdac", "200", "-channels", "2"}, none, {{kMicro, 0x81, {0, 127}}, {kMicro, 0x81, {1, 127}}}, 0,
       "setting DAC attenuation to  200  on channel  0\nsetting DAC attenuation to  200  on channel  1\n", ""},
      {{"-setdac", "-6", "-channels", "1"}, none, {{kMicro, 0x81, {0, 127}}}, 0,
       "setting DAC attenuation to  -6  on channel  0\n", ""},
      {{"-setdac", "6", "-channels", "0"}, none, {}, 0, "", ""},
      {{"-setdac", "6", "-channels", "3"},
       [](simboard::SimBoard& b) {
         // The two one-time answers are used up in order: channel 0 gets the device's normal
         // answer and channel 1 the error. Channel 2 is back to unscripted behaviour, which shows
         // that the loop goes on after a failure.
         b.ScriptOnce(0x80, 0x81, Answer::Device());
         b.ScriptOnce(0x80, 0x81, Answer::Result(0x01));
       },
       {{kMicro, 0x81, {0, 6}}, {kMicro, 0x81, {1, 6}}, {kMicro, 0x81, {2, 6}}}, 1,
       "setting DAC attenuation to  6  on channel  0\nsetting DAC attenuation to  6  on channel  1\n"
       "error setting DAC attenuation on channel  1  :  HAL_ERROR\nsetting DAC attenuation to  6  on channel  2\n",
       ""},
      // The fixed order, whatever the command line's; the attenuation waits for the reset's ready message.
      {{"-setdac", "5", "-channels", "1", "-led", "on", "-reset", "-board"}, none,
       {{kMicro, 0x9D, {}}, {kMicro, 0xA5, {1}}, {kMicro, 0x70, {}}, {kMicro, 0x81, {0, 5}}}, 0,
       "Board revision : {Id:3 Name:MBY-101-A ADC:{Name:AK5534 Voltage:3.3}}\nsetting DAC attenuation to  5  on channel  0\n",
       ""},
      {{"-reset", "-setdac", "5"}, [](simboard::SimBoard& b) { b.Script(0x80, 0x9D, Answer::Result(0x01)); },
       {{kMicro, 0x9D, {}}}, 1, "", "Error sending reset command: HAL_ERROR\n"},
      {{"-nosuch"}, none, {}, 2, "", "flag provided but not defined: -nosuch\nUsage of"},
      {{"-h"}, none, {}, 2, "", "  -sms int\n    \t S(et)M(icro)S(tatus) start/stop"},
  };
  // All cases share one board, so scripts and state are reset before each one; otherwise a
  // scripted error or an edited revision would carry over.
  for (const Case& c : cases) {
    board_->ClearScripts();
    board_->Edit([](simboard::BoardState& s) { s = simboard::BoardState(); });
    c.setup(*board_);
    // Done last before the run, so that Received() holds nothing but what the program sent.
    board_->ClearRequests();
    // The port of the simulated board comes first, followed by the options of the case.
    std::vector<std::string> args = {"-port", board_->Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::Run run = testing::RunBoardctl(args, folder_.Root());
    // Identifies the case in a failure message. The checks are EXPECT and not ASSERT, so one
    // failing case does not hide the ones after it.
    const std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << name << "\n" << run.err;
    EXPECT_EQ(Received(), c.sent) << name;
    // Standard output must match in full, which also proves that no further action printed
    // anything. Standard error is searched for a part, as other log lines may surround it.
    EXPECT_EQ(run.out, c.out) << name;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << name;
  }
}

TEST_F(Boardctl, AResetWaitsForTheReadyMessageBeforeTheAttenuations) {
  // Makes the restart last 700 ms, long enough for an attenuation sent without waiting to meet a
  // board that is not ready yet.
  board_->Edit([](simboard::BoardState& s) { s.micro.restart_delay = std::chrono::milliseconds(700); });
  // -setdac stands before -reset on purpose: the order of execution must not follow the command
  // line.
  const testing::Run run = testing::RunBoardctl({"-port", board_->Path(), "-setdac", "9", "-channels", "1", "-reset"},
                                                folder_.Root());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board_->State().micro.attenuation[0], 9);
  // Exactly one restart, so the reset was neither skipped nor repeated.
  EXPECT_EQ(board_->State().micro.resets, 1);
  // Tells apart the two ways in which waiting can end: the ready message arrived, and the wait did
  // not simply run out.
  EXPECT_THAT(run.err, ::testing::Not(HasSubstr("restart timeout")));
}

TEST_F(Boardctl, AnAbsentPortEndsBeforeAnyAction) {
  // The path lies in the test's own folder, where nothing has created such a file, so opening the
  // bus fails.
  const testing::Run run = testing::RunBoardctl({"-port", folder_.PathOf("no-tty"), "-setdac", "3"}, folder_.Root());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Cannot create Wirebus communicator : error on NewCommunicator() : "));
  // SetAttenuations prints its progress before it sends, so empty output shows that not even the
  // first channel was begun.
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace boardctl
