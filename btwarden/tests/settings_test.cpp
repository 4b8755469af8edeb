// bluetooth.json: the load with its PIN repair and rewrite (exact text, mode 0600), a file kept
// aside when it does not parse, and the setters.

#include "src/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "progtest/temp_folder.h"
#include "tests/lines.h"

namespace btwarden {
namespace {

using testing::Lines;

std::string File(std::string_view password, bool power = false, std::string_view alias = "") {
  return std::string(R"({"power-on-boot":)") + (power ? "true" : "false") + R"(,"alias":")" + std::string(alias) +
         R"(","discoverable-on-boot":false,"pairable-on-boot":false,"password":")" + std::string(password) +
         R"(","alwaysDiscoverable":false,"securePairing":false})";
}

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(BtwardenSettings, LoadRepairsAndRewritesTheFile) {
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> amplifier;  // nothing: amplifier.json is missing
    std::string rewritten;
    bool kept_aside = false;
  };
  const std::string serial = R"({"serial":"SN00012345","model":"X4"})";
  const Case cases[] = {
      {"empty password, a serial", File(""), serial, File("SN00012345")},
      {"5 bytes", File("12345"), serial, File("SN00012345")},
      {"6 bytes", File("123456"), serial, File("123456")},
      {"20 bytes", File("12345678901234567890"), serial, File("12345678901234567890")},
      {"21 bytes", File("123456789012345678901"), serial, File("SN00012345")},
      {"amplifier.json missing", File("abc"), std::nullopt, File("804317")},
      {"amplifier.json broken", File("abc"), std::string("{\"serial\":"), File("abc")},
      {"no serial", File("abc"), std::string(R"({"model":"X4"})"), File("")},
      {"an extra key", R"({"password":"123456","power-on-boot":true,"colour":"blue"})", serial,
       File("123456", true)},
      {"keys missing", R"({"alias":"amp"})", serial, File("SN00012345", false, "amp")},
      {"broken bluetooth.json", R"({"password":"123456",)", serial, File("SN00012345"), true},
      {"a wrong type", R"({"password":"123456","power-on-boot":"yes"})", serial, File("SN00012345"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progtest::TempFolder folder("btwarden_settings");
    const std::string path = folder.Put("bluetooth.json", c.stored);
    ::chmod(path.c_str(), 0644);
    if (c.amplifier) folder.Put("amplifier.json", *c.amplifier);
    Lines lines;
    auto master = ConfigMaster::Load(folder.Root(), "804317", lines.log);
    ASSERT_TRUE(master) << master.error().Text();
    EXPECT_EQ(folder.Read("bluetooth.json"), c.rewritten);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(folder.Has("bluetooth.json.corrupt"), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_EQ(folder.Read("bluetooth.json.corrupt"), c.stored);
    }
    for (const auto& line : lines.All()) {
      EXPECT_EQ(line.find("804317"), line.npos) << line;
      EXPECT_EQ(line.find("SN00012345"), line.npos) << line;
      EXPECT_EQ(line.find("123456"), line.npos) << line;
    }
  }
}

TEST(BtwardenSettings, AMissingOrUnreadableFileFails) {
  progtest::TempFolder folder("btwarden_settings");
  Lines lines;
  auto missing = ConfigMaster::Load(folder.Root(), "804317", lines.log);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Text().find("no such file or directory"), std::string::npos) << missing.error().Text();
  std::filesystem::create_directories(folder.PathOf("bluetooth.json"));
  EXPECT_FALSE(ConfigMaster::Load(folder.Root(), "804317", lines.log));
}

TEST(BtwardenSettings, SettersRewriteAndRefuseAPinOfTheWrongLength) {
  progtest::TempFolder folder("btwarden_settings");
  folder.Put("bluetooth.json", File("123456"));
  Lines lines;
  auto master = ConfigMaster::Load(folder.Root(), "804317", lines.log).value();

  auto short_pin = master->SetPassword("12345");
  ASSERT_FALSE(short_pin);
  EXPECT_EQ(short_pin.error().Text(), "error setting password: wrong lenght 5 (must be > 6 and < 20");
  EXPECT_FALSE(master->SetPassword(std::string(21, '1')));
  EXPECT_EQ(folder.Read("bluetooth.json"), File("123456"));

  ASSERT_TRUE(master->SetPassword(std::string(20, '7')));
  ASSERT_TRUE(master->SetAlias("my amp"));  // stored as sent; the controller applies a cleaned form
  ASSERT_TRUE(master->SetPowerOnBoot(true));
  EXPECT_EQ(folder.Read("bluetooth.json"), File(std::string(20, '7'), true, "my amp"));
  EXPECT_EQ(master->GetAlias(), "my amp");

  // A rewrite that fails is returned; the value in memory is changed all the same.
  std::filesystem::remove(folder.PathOf("bluetooth.json"));
  std::filesystem::create_directories(folder.PathOf("bluetooth.json/x"));
  EXPECT_FALSE(master->SetSecurePairing(true));
  EXPECT_TRUE(master->GetSecurePairing());
}

}  // namespace
}  // namespace btwarden
