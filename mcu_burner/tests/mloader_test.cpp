// The microcontroller's programming over the simulated board, its waits on a clock that records them.

#include "src/mloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "src/elapsed.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace mloader {
namespace {

using namespace std::chrono_literals;
using simboard::Answer;
using simboard::Bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Every wait returns at once and is kept, so that a test sees the waits without spending them.
class RecordingClock final : public basekit::Clock {
 public:
  Steady::time_point Now() const override { return Steady::time_point{} + elapsed_; }
  Wall::time_point WallNow() const override { return Wall::time_point{} + elapsed_; }
  std::vector<Steady::duration> waits;

 protected:
  bool DoSleepUntil(Steady::time_point deadline, std::stop_token) override {
    waits.push_back(deadline - Now());
    elapsed_ = deadline - Steady::time_point{};
    return true;
  }

 private:
  Steady::duration elapsed_{};
};

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

Bytes LittleEndianSum(const Bytes& bytes) {
  const std::uint32_t sum = std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
  return {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum >> 16),
          static_cast<std::uint8_t>(sum >> 24)};
}

class Burner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
  }
  std::string Image(const Bytes& bytes) { return folder_.Put("image.bin", std::string(bytes.begin(), bytes.end())); }
  basekit::Result<void> Load(const std::string& path, std::uint8_t block_size) {
    return MLoader(path, board_->Path(), block_size, {clock_, process_log_, log_, out_});
  }
  std::vector<std::uint8_t> Commands() const {
    std::vector<std::uint8_t> commands;
    for (const auto& request : board_->Requests()) commands.push_back(request.command);
    return commands;
  }
  std::vector<simboard::Request> RequestsOf(std::uint8_t command) const {
    std::vector<simboard::Request> of;
    for (const auto& request : board_->Requests()) {
      if (request.command == command) of.push_back(request);
    }
    return of;
  }

  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"mcu_burner"};
  RecordingClock clock_;
  std::string lines_;
  basekit::Logger process_log_{basekit::LogStyle::kPlain, [this](std::string_view line) { lines_ += line; }};
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_ += line; }};
  std::ostringstream out_;
};

TEST_F(Burner, AnApplicationIsRestartedIntoItsLoaderAndTheImageProgrammed) {
  const Bytes image = Counting(1000);
  ASSERT_TRUE(Load(Image(image), 128));
  const simboard::BoardState state = board_->State();
  Bytes padded = image;
  padded.resize(1024, 0);
  EXPECT_EQ(state.micro.firmware, padded);
  EXPECT_EQ(state.micro.firmware_block_size, 128);
  EXPECT_EQ(state.micro.firmware_sum_matched, true);
  EXPECT_THAT(clock_.waits, ElementsAre(1s, 4s, 1s));
  EXPECT_EQ(Commands(), (std::vector<std::uint8_t>{0x80, 0x7F, 0x95, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x96, 0x97}));
  EXPECT_EQ(RequestsOf(0x97).at(0).payload, LittleEndianSum(image));
  const Bytes last = RequestsOf(0x96).back().payload;
  EXPECT_EQ(Bytes(last.begin() + 104, last.end()), Bytes(24, 0));
  // 12, 25, 38, 51, 64, 76, 89, 100: seven marks, then the hundred and the end.
  EXPECT_EQ(out_.str(), "\n[ ======= 100  ]\n");
  for (std::string_view line : {"getting micro info", "program found : launching bootloader",
                                "sending start programming command", "ok, now sending data ... \n", "sent 1000 bytes",
                                "sending programming end command ..."}) {
    EXPECT_THAT(lines_, HasSubstr(line));
  }
}

TEST_F(Burner, ALoaderIsProgrammedDirectlyWithTheBlockSizeGiven) {
  board_->Edit([](simboard::BoardState& state) { state.micro.in_loader = true; });
  const Bytes image = Counting(256);
  ASSERT_TRUE(Load(Image(image), 64));
  EXPECT_THAT(clock_.waits, ElementsAre(1s));
  EXPECT_THAT(lines_, HasSubstr("boot loader found : starting bootloader programming"));
  EXPECT_EQ(RequestsOf(0x7F).size(), 0u);
  EXPECT_EQ(RequestsOf(0x95).at(0).payload, Bytes{0x40});
  ASSERT_EQ(RequestsOf(0x96).size(), 4u);  // a multiple of the block size sends no extra block
  for (const auto& block : RequestsOf(0x96)) EXPECT_EQ(block.payload.size(), 64u);
  EXPECT_EQ(board_->State().micro.firmware, image);
  EXPECT_EQ(out_.str(), "\n[ = 50 = 100  ]\n");  // 25, 50, 75, 100
}

TEST_F(Burner, AVersionReplyWithoutDataCountsAsTheLoader) {
  board_->Script(0x80, 0x80, Answer::Data({}));
  ASSERT_TRUE(Load(Image(Counting(10)), 128));
  EXPECT_EQ(RequestsOf(0x7F).size(), 0u);
  EXPECT_EQ(board_->State().micro.firmware_sum_matched, true);
}

TEST_F(Burner, AnEmptyImageSendsOnlyStartAndEnd) {
  ASSERT_TRUE(Load(Image({}), 128));
  EXPECT_EQ(RequestsOf(0x96).size(), 0u);
  EXPECT_EQ(RequestsOf(0x97).at(0).payload, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(out_.str(), "\n[  100 ]\n");
  EXPECT_THAT(lines_, HasSubstr("sent 0 bytes"));
}

TEST_F(Burner, FailuresEndItWithTheirErrorAndSendNothingAfter) {
  struct Case {
    std::string name;
    std::function<std::string()> image;  // the path handed over
    std::function<void(simboard::SimBoard&)> script;
    std::string error;                           // part of the error's text
    std::vector<std::uint8_t> last_commands;     // the commands the board saw, from the start command on
  };
  const Case cases[] = {
      {"a folder given as the file", [this] { return folder_.Root(); }, [](simboard::SimBoard&) {},
       "read " + folder_.Root() + ": is a directory", {0x95}},
      {"a device error mid-image", [this] { return Image(Counting(500)); },
       [](simboard::SimBoard& b) {
         b.ScriptOnce(0x80, 0x96, Answer::Device());
         b.ScriptOnce(0x80, 0x96, Answer::Result(0xFB));
       },
       "WIREBUS_DATALEN_ERR", {0x95, 0x96, 0x96}},
      {"a refused end", [this] { return Image(Counting(10)); },
       [](simboard::SimBoard& b) { b.ScriptOnce(0x80, 0x97, Answer::Result(0xFC)); }, "WIREBUS_CHKSUM_ERR",
       {0x95, 0x96, 0x97}},
      {"a silent start", [this] { return Image(Counting(10)); },
       [](simboard::SimBoard& b) { b.ScriptOnce(0x80, 0x95, Answer::Device().With(simboard::Fault::kNoAnswer)); },
       "response timeout [ timeout 2000 ms ] ", {0x95}},
      {"a missing image", [this] { return folder_.PathOf("none.bin"); }, [](simboard::SimBoard&) {},
       "error opening file " + folder_.PathOf("none.bin") + " : open " + folder_.PathOf("none.bin") +
           ": no such file or directory ",
       {}},
  };
  for (const Case& c : cases) {
    board_->ClearScripts();
    board_->ClearRequests();
    board_->Edit([](simboard::BoardState& state) { state.micro.in_loader = true; });
    c.script(*board_);
    out_.str("");
    lines_.clear();
    const auto loaded = Load(c.image(), 128);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_THAT(loaded.error().Text(), HasSubstr(c.error)) << c.name;
    std::vector<std::uint8_t> commands = Commands();
    if (!commands.empty()) commands.erase(commands.begin());  // the version query
    EXPECT_EQ(commands, c.last_commands) << c.name;
  }
  EXPECT_THAT(lines_, Not(HasSubstr("sending start programming command")));  // the missing image: nothing sent
}

TEST(Elapsed, HoursMinutesAndSecondsAsNeeded) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string text;
  };
  const Case cases[] = {
      {41205311000ns, "41.205311s"}, {63500ms, "1m3.5s"},       {0ns, "0s"},        {1ns, "0.000000001s"},
      {3601s, "1h0m1s"},             {7200s + 120s, "2h2m0s"}, {60s, "1m0s"},     {999999999ns, "0.999999999s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatElapsed(c.elapsed), c.text) << c.text;
}

}  // namespace
}  // namespace mloader
