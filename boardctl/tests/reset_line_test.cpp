// The reset line pulsed through the GPIO files, in a mount namespace of the test's own with empty
// folders over /sys/class and /sys/firmware: the simulated board watches the same files and restarts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "basekit/files.h"
#include "progtest/temp_folder.h"
#include "run_boardctl.h"
#include "simboard/simboard.h"

namespace boardctl {
namespace {

using ::testing::HasSubstr;

// Set once by the environment below and read by the tests, which skip themselves when it is false.
bool private_mounts = false;

class PrivateMounts : public ::testing::Environment {
 public:
  // Before any thread of the test exists: unshare refuses a process with several.
  void SetUp() override {
    // The order matters. Root is checked first, then the process gets a mount table of its own,
    // and then every mount is made private, recursively; without that last step, mounts of a
    // shared tree would still propagate to the host.
    private_mounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
};
// Registered during static initialisation, so that SetUp runs before the first test. googletest
// takes ownership of the object; the variable exists to have the call made.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// Writes `text` as the whole content, creating the folders above it. The temporary stream is
// closed at the end of the statement, so the file is complete when Put returns.
void Put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The parameter is a pair: the text of the device tree model and the GPIO number that the program
// should derive from it.
class ResetLine : public ::testing::TestWithParam<std::pair<std::string, int>> {
 protected:
  void SetUp() override {
    // Must precede the mounts, which would otherwise cover the host's own /sys folders. TearDown
    // still runs after a skip, and `mounted_` tells it that there is nothing to undo.
    if (!private_mounts) GTEST_SKIP() << "needs root for a mount namespace of its own";
    ASSERT_EQ(mount("tmpfs", "/sys/class", "tmpfs", 0, "mode=0755"), 0);
    ASSERT_EQ(mount("tmpfs", "/sys/firmware", "tmpfs", 0, "mode=0755"), 0);
    mounted_ = true;
    Put("/sys/firmware/devicetree/base/model", GetParam().first);
    // The line exported already, high, as the microcontroller runs.
    Put(Value(), "1\n");
    // Starts as an input, so finding "out" after the run proves that the program changed the
    // direction.
    Put("/sys/class/gpio/gpio" + std::to_string(GetParam().second) + "/direction", "in\n");
    // Started once the files are in place, with "/" as its root so that it watches the same GPIO
    // files that the program writes.
    auto board = simboard::SimBoard::Start({.pacing = false, .system_root = "/"});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
  }
  void TearDown() override {
    // The board goes first because it reads files inside these mounts. MNT_DETACH then removes a
    // mount even if something still holds a file open.
    board_.reset();
    if (mounted_) {
      umount2("/sys/class", MNT_DETACH);
      umount2("/sys/firmware", MNT_DETACH);
    }
  }
  std::string Value() const { return "/sys/class/gpio/gpio" + std::to_string(GetParam().second) + "/value"; }

  bool mounted_ = false;
  std::unique_ptr<simboard::SimBoard> board_;
  progtest::TempFolder folder_{"boardctl_line"};
};

TEST_P(ResetLine, ThePinGoesLowThenHighAndTheMicrocontrollerRestarts) {
  // The board reads the line every 2 ms; let it see it high before the pulse.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const testing::Run run = testing::RunBoardctl({"-port", board_->Path(), "-hardware-reset"}, folder_.Root());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "exporting gpios and perform a reset\nreset done, wait for new firmware to be ready\n");
  EXPECT_EQ(basekit::ReadFile(Value()).value_or(""), "1");
  EXPECT_EQ(basekit::ReadFile("/sys/class/gpio/gpio" + std::to_string(GetParam().second) + "/direction").value_or(""),
            "out");
  EXPECT_FALSE(std::filesystem::exists("/sys/class/gpio/export"));  // exported already
  bool restarted = false;
  // The program ends without waiting for the restart, so the board is polled for it, up to 500
  // times 10 ms, about 5 s.
  for (int i = 0; i < 500 && !restarted; ++i) {
    restarted = board_->State().micro.resets == 1;
    if (!restarted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(board_->Requests().empty());  // the line alone; nothing on the bus
}

// One row for each branch of the pin choice in PulseResetLine. The name generator goes by the pin:
// 6 gives "rpi4", anything else "imx8".
INSTANTIATE_TEST_SUITE_P(Boards, ResetLine,
                         ::testing::Values(std::pair<std::string, int>{"Raspberry Pi 4 Model B Rev 1.4", 6},
                                           std::pair<std::string, int>{"Vantrel QMB-PRO board", 7}),
                         [](const auto& info) { return info.param.second == 6 ? std::string("rpi4") : std::string("imx8"); });

TEST(ResetLineFailure, AnUnknownPlatformIsAFatalLine) {
  if (!private_mounts) GTEST_SKIP() << "needs root for a mount namespace of its own";
  // Covering /sys/firmware is enough here, as the platform is identified before any GPIO file is
  // touched.
  ASSERT_EQ(mount("tmpfs", "/sys/firmware", "tmpfs", 0, "mode=0755"), 0);
  Put("/sys/firmware/devicetree/base/model", "Generic board");
  auto board = simboard::SimBoard::Start({.pacing = false});
  ASSERT_TRUE(board);
  progtest::TempFolder folder("boardctl_line");
  // -setdac would run after the hardware reset, so the empty request list below shows that the
  // fatal line ended the process before it.
  const testing::Run run = testing::RunBoardctl({"-port", (*board)->Path(), "-hardware-reset", "-setdac", "1"}, folder.Root());
  umount2("/sys/firmware", MNT_DETACH);
  EXPECT_EQ(run.status, 1);
  // The first progress line is printed ahead of the pulse; the absence of "reset done" shows that
  // the pulse did not succeed.
  EXPECT_EQ(run.out, "exporting gpios and perform a reset\n");
  EXPECT_THAT(run.err, HasSubstr("[FATAL] cannot identify SBC model : Generic board"));
  EXPECT_TRUE((*board)->Requests().empty());
}

}  // namespace
}  // namespace boardctl
