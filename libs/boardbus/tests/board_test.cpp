// Telling the controller boards apart, the board revisions, and GPIO lines, over a temporary root.

#include "boardbus/board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/gpios.h"
#include "progtest/temp_folder.h"

namespace board {
namespace {

using ::testing::HasSubstr;

// Relative, so that it can be placed under each temporary root.
constexpr std::string_view kModel = "sys/firmware/devicetree/base/model";

// The match ignores case and accepts the name inside a longer text: "RASPBERRY pi compute module"
// gives rpi4, and "qmb-pro" gives imx8 with or without words around it. Naming the i.MX8 chip is
// not enough, and the refusal quotes the model text.
TEST(Platform, TheModelTextNamesThePlatform) {
  struct Case {
    std::string_view model;
    std::string_view platform;  // empty: refused
  };
  const Case cases[] = {
      {"Raspberry Pi 4 Model B Rev 1.4", "rpi4"},
      {"RASPBERRY pi compute module", "rpi4"},
      {"Vantrel QMB-PRO board", "imx8"},
      {"qmb-pro", "imx8"},
      {"Generic i.MX8 board", ""},
  };
  for (const Case& c : cases) {
    progtest::TempFolder root("board");
    root.Put(kModel, std::string(c.model));
    auto platform = IdentifySystemPlatform(root.Root());
    if (c.platform.empty()) {
      EXPECT_EQ(platform.error().Text(), "cannot identify SBC model : " + std::string(c.model));
    } else {
      // With value_or, a failed identification shows up as a mismatch against the expected name.
      EXPECT_EQ(platform.value_or(""), c.platform) << c.model;
    }
  }
  progtest::TempFolder empty("board");
  EXPECT_THAT(IdentifySystemPlatform(empty.Root()).error().Text(), HasSubstr("no such file or directory"));
}

TEST(Revisions, TheTableHoldsSevenBoards) {
  EXPECT_EQ(BoardOfRevision(0)->Name, "MBX-100-B");
  EXPECT_EQ(BoardOfRevision(10)->Adc.Name, "AK5552");
  EXPECT_DOUBLE_EQ(BoardOfRevision(1)->Adc.Voltage, 3.3);
  EXPECT_FALSE(BoardOfRevision(4));
  // The voltage prints in its shortest form: 3.3 stays 3.3, while 5.0 becomes 5.
  EXPECT_EQ(basekit::Format("%+v", *BoardOfRevision(1)), "{Id:1 Name:MBX-101-C ADC:{Name:AK5534 Voltage:3.3}}");
  EXPECT_EQ(basekit::Format("%+v", *BoardOfRevision(10)), "{Id:10 Name:MBZ-102-D ADC:{Name:AK5552 Voltage:5}}");
  int boards = 0;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int id = 0; id < 256; ++id) boards += BoardOfRevision(static_cast<std::uint8_t>(id)) ? 1 : 0;
  EXPECT_EQ(boards, 7);
}

// A fake sysfs tree in a temporary folder, with a logger whose lines are kept. The level is set to
// debug because the tests look for debug messages.
class Lines : public ::testing::Test {
 protected:
  void Platform(std::string_view model) {
    root_.Put(kModel, std::string(model));
    // Starts empty, so whatever is found in it later was written by NewGpio.
    root_.Put("sys/class/gpio/export", "");
  }
  // A pin as the kernel shows it once exported.
  void Exported(int pin) {
    root_.Put("sys/class/gpio/gpio" + std::to_string(pin) + "/value", "0\n");
    root_.Put("sys/class/gpio/gpio" + std::to_string(pin) + "/direction", "in\n");
  }
  std::string Debug() const { return basekit::Join(lines_, ""); }

  progtest::TempFolder root_{"gpio"};
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_.emplace_back(line); }};
  void SetUp() override { log_.SetLevel(basekit::LogLevel::kDebug); }
};

TEST_F(Lines, AMissingPinIsExportedAsEachPlatformWantsIt) {
  struct Case {
    std::string_view model;
    std::string_view exported;
  };
  const Case cases[] = {{"Raspberry Pi 4", "26"}, {"QMB-PRO", "gpio26"}};
  for (const Case& c : cases) {
    progtest::TempFolder root("gpio");
    root.Put(kModel, std::string(c.model));
    root.Put("sys/class/gpio/export", "");
    // The folder exists but has no value or direction file. NewGpio must still export the pin, and
    // then has a place to write the direction, which on a real system the kernel would create.
    std::filesystem::create_directories(root.PathOf("sys/class/gpio/gpio26"));
    auto line = gpios::NewGpio(26, "out", log_, root.Root());
    ASSERT_TRUE(line) << line.error().Text();
    // The same pin is written as "26" on rpi4 and as "gpio26" on imx8.
    EXPECT_EQ(root.Read("sys/class/gpio/export"), c.exported);
    EXPECT_EQ(root.Read("sys/class/gpio/gpio26/direction"), "out");
    EXPECT_EQ(line->GetName(), "gpio26");
    EXPECT_EQ(line->GetPin(), 26);
  }
}

TEST_F(Lines, AnExportedPinKeepsItsExportButGetsItsDirection) {
  Platform("Raspberry Pi 4");
  Exported(6);
  auto line = gpios::NewGpio(6, "OUT", log_, root_.Root());
  ASSERT_TRUE(line) << line.error().Text();
  // Still empty: the pin was found exported, so nothing was written here, though its direction did
  // change from "in" to "out".
  EXPECT_EQ(root_.Read("sys/class/gpio/export"), "");
  EXPECT_EQ(root_.Read("sys/class/gpio/gpio6/direction"), "out");  // "OUT" is not a direction
  EXPECT_THAT(Debug(), HasSubstr("[DEBUG] invalid direction value \"OUT\" , setting direction to \"out\""));
  EXPECT_THAT(Debug(), HasSubstr("[DEBUG] gpio6 already exported, skipping export"));

  ASSERT_TRUE(line->Write(1));
  EXPECT_EQ(root_.Read("sys/class/gpio/gpio6/value"), "1");
  // The write left "1" without a line end; the file is put back in the kernel's form to show that
  // Read accepts the newline.
  root_.Put("sys/class/gpio/gpio6/value", "1\n");
  // The fallback of -1 is no valid level, so a failed read cannot pass for a 0 or a 1.
  EXPECT_EQ(line->Read().value_or(-1), 1);
  // Text that is no number must give an error and not a level of 0.
  root_.Put("sys/class/gpio/gpio6/value", "high\n");
  EXPECT_FALSE(line->Read());
}

TEST_F(Lines, FailuresAreTheCallersErrors) {
  // The root is still empty here, with neither a model nor an export file.
  EXPECT_THAT(gpios::NewGpio(8, "out", log_, root_.Root()).error().Text(), HasSubstr("no such file or directory"));
  Platform("QMB-PRO");
  std::filesystem::remove(root_.PathOf("sys/class/gpio/export"));
  // A folder in place of the file makes the open fail even for the root user, whom permission bits
  // would not stop.
  std::filesystem::create_directory(root_.PathOf("sys/class/gpio/export"));  // not writable as a file
  EXPECT_THAT(gpios::NewGpio(8, "in", log_, root_.Root()).error().Text(),
              HasSubstr("open " + root_.PathOf("sys/class/gpio/export")));
}

}  // namespace
}  // namespace board
