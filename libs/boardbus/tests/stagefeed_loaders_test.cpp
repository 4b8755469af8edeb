// Both flash loaders end to end: the lines of each platform, the simulated bootloader, the flash.

#include "boardbus/stagefeed_loaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "basekit/text.h"
#include "boardbus/communicator.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace stagefeed {
namespace {

using ::testing::HasSubstr;
using Loader = basekit::Result<void> (*)(const std::string&, const std::string&, int, bool, bool, const LoaderSetup&);

// The size seeds the generator, so one size gives the same bytes at each call. The tests rely on
// this: Load() writes Image(1000) to the file and the check later builds Image(1000) again to
// compare with the flash. Size 0 gives an empty string.
std::string Image(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string image(size, '\0');
  for (char& c : image) c = static_cast<char>(random());
  return image;
}

struct Platform {
  std::string_view name;
  std::string_view model;
  Loader loader;
};

// gtest finds this by argument-dependent lookup and prints the platform's name in failure messages
// instead of its raw bytes.
void PrintTo(const Platform& platform, std::ostream* out) { *out << platform.name; }

// The order matters: the suites for one platform further down pick their row by index, 0 for rpi4
// and 1 for imx8.
const Platform kPlatforms[] = {{"rpi4", "Raspberry Pi 4 Model B", Stagefeed_rpi}, {"imx8", "QMB-PRO", Stagefeed_imx8}};

// Runs one loader against a simulated board. Loader and board are given the same temporary folder
// as system root, so the GPIO files the loader writes are the ones the board looks at.
class Loaders : public ::testing::TestWithParam<Platform> {
 protected:
  void SetUp() override {
    root_.Put("sys/firmware/devicetree/base/model", std::string(GetParam().model));
    root_.Put("sys/class/gpio/export", "");
    // The pins of both platforms are created, whichever is under test, each reading low at the
    // start.
    for (int pin : {26, 6, 8, 7}) root_.Put("sys/class/gpio/gpio" + std::to_string(pin) + "/value", "0\n");
    auto board = simboard::SimBoard::Start({.pacing = false, .system_root = root_.Root()});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    // A short restart keeps the suite quick. The wait for the application in the first test, up to
    // a second, leaves ample room for these 20 ms.
    board_->Edit([](simboard::BoardState& s) { s.micro.restart_delay = std::chrono::milliseconds(20); });
    // setup_ holds the addresses of log_ and out_, which are members and so live as long as each
    // load.
    setup_ = {.log = &log_, .out = &out_, .root = root_.Root()};
  }

  // Writes a fresh image before each load, so a case never depends on the file of the one before.
  // The loader's own result is handed back unchanged.
  basekit::Result<void> Load(std::size_t size, int area, bool verify) {
    const std::string file = root_.Put("image.bin", Image(size));
    return GetParam().loader(file, board_->Path(), area, false, verify, setup_);
  }

  // Takes the lock because the logger's sink may append from another thread while the test reads.
  std::string Logged() {
    std::lock_guard lock(mutex_);
    return basekit::Join(lines_, "");
  }

  // Members are destroyed in reverse order. board_ is last, so the board goes away while its
  // folder still exists, and mutex_ and lines_ come before log_, whose sink uses them.
  progtest::TempFolder root_{"stagefeed"};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(mutex_);
                         lines_.emplace_back(line);
                       }};
  std::ostringstream out_;
  LoaderSetup setup_;
  std::unique_ptr<simboard::SimBoard> board_;
};

TEST_P(Loaders, TheImageIsInTheFlashAndTheApplicationRuns) {
  struct Case {
    std::size_t size;
    int area;
    std::uint32_t start;
  };
  // The sizes test the edges of a 256-byte block: 1024 is exactly four, 1000 is three and 232
  // bytes over, and 1001 is not a multiple of four either. Area 2 begins at 0x0801F800, which is
  // offset 129024 in the flash.
  const Case cases[] = {{1000, 0, 0x08000000}, {1001, 1, 0x08000000}, {1024, 0, 0x08000000}, {1001, 2, 0x0801F800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, area " << c.area);
    // The flash is put back to the erased state and the counters to zero for each case, otherwise
    // leftovers of the previous image or its bootloader entry would spoil the checks below.
    board_->Edit([](simboard::BoardState& s) {
      s.bootloader.flash.assign(s.bootloader.flash.size(), 0xFF);
      s.bootloader.entries = 0;
      s.micro.resets = 0;
    });
    auto loaded = Load(c.size, c.area, true);
    ASSERT_TRUE(loaded) << loaded.error().Text() << Logged();
    const simboard::BoardState state = board_->State();
    const std::string image = Image(c.size);
    const std::size_t offset = c.start - 0x08000000;
    EXPECT_EQ(std::string(state.bootloader.flash.begin() + static_cast<std::ptrdiff_t>(offset),
                          state.bootloader.flash.begin() + static_cast<std::ptrdiff_t>(offset + c.size)),
              image);
    // The rest of the flash after the image must read as erased. For 1001 bytes this means that
    // bytes used to fill up the last word may only be 0xFF.
    EXPECT_TRUE(std::all_of(state.bootloader.flash.begin() + static_cast<std::ptrdiff_t>(offset + c.size),
                            state.bootloader.flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(state.bootloader.entries, 1);
    // The board restarts a little after the loader returns, so its state is polled: 200 times 5
    // ms, at most about a second.
    for (int i = 0; i < 200 && board_->State().bootloader.active; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(board_->State().bootloader.active);  // the reset with BOOT0 low started the application
    EXPECT_EQ(root_.Read("sys/class/gpio/gpio" + std::string(GetParam().name == "rpi4" ? "26" : "8") + "/value"), "0");
  }
  EXPECT_THAT(Logged(), HasSubstr("microcontroller programmed successfully in "));
  // The bus opens the same device next and is answered by the application.
  auto comm = wirebus::NewCommunicator(board_->Path(), 2000, 115200, log_);
  ASSERT_TRUE(comm);
  EXPECT_EQ(comm->MicroCmdVersion().data[0], 'A');
}

// The entry counter staying at 0 shows that the refusal comes before the board was put into its
// bootloader.
TEST_P(Loaders, AnEmptyImageIsRefusedBeforeTheLinesMove) {
  auto loaded = Load(0, 0, false);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().Text(), HasSubstr("is empty"));
  EXPECT_EQ(board_->State().bootloader.entries, 0);
}

INSTANTIATE_TEST_SUITE_P(BothBoards, Loaders, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return std::string(info.param.name); });

using Imx8 = Loaders;

// The alias gives these tests a suite name of their own, so they can be instantiated for imx8
// alone. That loader returns its errors, while the rpi4 one ends the process and needs death
// tests.
TEST_P(Imx8, EachFailureIsReturnedWithItsText) {
  struct Case {
    std::string_view name;
    std::function<void(simboard::BoardState&)> fault;
    int area;
    std::string_view error;
  };
  // nack_at counts the acknowledgements of a load. Start takes the 1st, Get the 2nd and 3rd, erase
  // the 4th and 5th, and each written block three more. The 10th therefore falls in the second
  // block, which the text numbers 1. Area 3 needs no fault, as the area itself is refused.
  const Case cases[] = {
      {"area 3", [](simboard::BoardState&) {}, 3, "error EXTERASE cmd"},
      {"start", [](simboard::BoardState& s) { s.bootloader.nack_at = 1; }, 0, "error sending start cmd"},
      {"get", [](simboard::BoardState& s) { s.bootloader.nack_at = 2; }, 0, "error GET cmd"},
      {"erase", [](simboard::BoardState& s) { s.bootloader.nack_at = 5; }, 0, "error EXTERASE cmd"},
      {"write", [](simboard::BoardState& s) { s.bootloader.nack_at = 10; }, 0, "Error cmd WRITEM (1)"},
      {"verify", [](simboard::BoardState& s) { s.bootloader.corrupt_next_read = true; }, 0, "error checking datas for page 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed load leaves BOOT0 high, so the bootloader is switched off by hand to let each case
    // begin with the application running.
    board_->Edit([&](simboard::BoardState& s) {
      s.bootloader.flash.assign(s.bootloader.flash.size(), 0xFF);
      s.bootloader.active = false;
      c.fault(s);
    });
    auto loaded = Load(1000, c.area, true);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Text(), c.error);
    // Faults are cleared here because a case sets only its own: a leftover nack_at would make the
    // verify case fail at an earlier step.
    board_->Edit([](simboard::BoardState& s) {
      s.bootloader.nack_at = 0;
      s.bootloader.corrupt_next_read = false;
    });
    // BOOT0 stays high for another attempt, and the port is free.
    EXPECT_EQ(root_.Read("sys/class/gpio/gpio8/value"), "1");
    // Opening the port is itself the check that the failed load let go of it. The temporary is
    // destroyed at the end of the statement, so the next case finds the port free again.
    wirebus::SerialPort::Open(board_->Path(), {}).value();
  }
}

INSTANTIATE_TEST_SUITE_P(Imx8Board, Imx8, ::testing::Values(kPlatforms[1]), [](const auto&) { return std::string("imx8"); });

using Rpi = Loaders;

TEST_P(Rpi, AFailedEraseEndsTheProcessWithItsLine) {
  // In this style gtest starts the test binary again for each death statement instead of only
  // forking, which matters in a process that already runs threads. The child goes through SetUp()
  // itself and has its own board.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  basekit::Logger to_stderr;
  // EXPECT_EXIT matches its pattern against the child's stderr. Lines kept by log_ would stay in
  // the child's memory and be lost.
  setup_.log = &to_stderr;
  EXPECT_EXIT((void)Load(1000, 3, false), ::testing::ExitedWithCode(1), "error Command EXTERASE: ");
  // The child started for the next statement runs this line as well, so the fault is set on the
  // child's board too.
  board_->Edit([](simboard::BoardState& s) { s.bootloader.corrupt_next_read = true; });
  EXPECT_EXIT((void)Load(1000, 0, true), ::testing::ExitedWithCode(1), "error reading back datas: 0");
}

INSTANTIATE_TEST_SUITE_P(RpiBoard, Rpi, ::testing::Values(kPlatforms[0]), [](const auto&) { return std::string("rpi4"); });

}  // namespace
}  // namespace stagefeed
