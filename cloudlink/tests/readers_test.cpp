// The section files as the cloud link reads them, the kept identity values, and the soft lock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "support.h"

namespace cloudlink {
namespace {

using ::testing::HasSubstr;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SectionReadersTest, ThePlatformIsImx8OnlyWhenTheFileSaysExactlyImx8) {
  struct Case {
    const char* amplifier;
    const char* platform;
  };
  const Case cases[] = {
      {R"({"platform":"imx8"})", "imx8"},
      {R"({"platform":"IMX8"})", "rpi4"},
      {R"({"platform":"rpi4"})", "rpi4"},
      {R"({"platform":""})", "rpi4"},
      {R"({"serial":"S1"})", "rpi4"},
  };
  for (const Case& c : cases) {
    progtest::TempFolder folder("cloudlink_readers");
    folder.Put("amplifier.json", c.amplifier);
    testing::LogLines log;
    SectionReaders readers(log.logger(), folder.Root());
    EXPECT_EQ(readers.GetPlatform(), c.platform) << c.amplifier;
  }
}

TEST(SectionReadersTest, IdentityValuesAreReadUntilAReadGivesThemThenKept) {
  progtest::TempFolder folder("cloudlink_readers");
  testing::LogLines log;
  SectionReaders readers(log.logger(), folder.Root());
  const std::string path = folder.PathOf("amplifier.json");

  EXPECT_FALSE(readers.GetSerialNumber());
  EXPECT_FALSE(readers.GetPlatform());
  EXPECT_FALSE(readers.GetNumberOfChannels());
  const std::string why = "open " + path + ": no such file or directory\n";
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[ERROR] Cannot get device serial number : " + why,
                                                   "[ERROR] Cannot get device platform : " + why,
                                                   "[ERROR] Cannot get device number of channels : " + why}));

  // An empty serial and a count of 0 are not kept either.
  folder.Put("amplifier.json", R"({"serial":"","out-channels":0,"platform":"imx8"})");
  EXPECT_EQ(readers.GetSerialNumber(), "");
  EXPECT_EQ(readers.GetNumberOfChannels(), 0);
  EXPECT_EQ(readers.GetPlatform(), "imx8");

  folder.Put("amplifier.json", R"({"serial":"S-100","out-channels":12,"platform":"rpi4"})");
  EXPECT_EQ(readers.GetSerialNumber(), "S-100");
  EXPECT_EQ(readers.GetNumberOfChannels(), 12);
  EXPECT_EQ(readers.GetPlatform(), "imx8");  // kept from the read before

  folder.Put("amplifier.json", R"({"serial":"S-200","out-channels":4})");
  EXPECT_EQ(readers.GetSerialNumber(), "S-100");
  EXPECT_EQ(readers.GetNumberOfChannels(), 12);
  EXPECT_EQ(log.Lines().size(), 3U);
}

TEST(SectionReadersTest, SectionsAreReadAfreshAtEveryCall) {
  progtest::TempFolder folder("cloudlink_readers");
  testing::LogLines log;
  SectionReaders readers(log.logger(), folder.Root());
  EXPECT_FALSE(readers.GetDSPConfiguration());
  folder.Put("dsp.json", R"({"onboard-version":"1.0","programming-date":"2026-01-02"})");
  folder.Put("micro.json", R"({"Onboard-Version":"2.0"})");
  folder.Put("bluetooth.json", R"({"alias":"amp bt","password":"1234"})");
  folder.Put("device-presets.json", R"({"LastAppliedPreset":"show"})");
  EXPECT_EQ(readers.GetDSPConfiguration()->OnboardVersion, "1.0");
  EXPECT_EQ(readers.GetDSPConfiguration()->ProgrammingDate, "2026-01-02");
  EXPECT_EQ(readers.GetMicroConfiguration()->OnboardVersion, "2.0");
  EXPECT_EQ(readers.GetBluetoothConfiguration()->Alias, "amp bt");
  EXPECT_EQ(readers.GetDevicePresetConfiguration()->LastAppliedPreset, "show");

  folder.Put("dsp.json", R"({"onboard-version":"1.1"})");
  EXPECT_EQ(readers.GetDSPConfiguration()->OnboardVersion, "1.1");
  folder.Put("dsp.json", R"({"onboard-version":11})");
  EXPECT_FALSE(readers.GetDSPConfiguration());
  EXPECT_EQ(log.All(), "");
}

TEST(SectionReadersTest, TheSoftLockIsWrittenBackKeepingTheHashAndTheTokens) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: none
    bool lock;
    bool ok;
    const char* after;  // the file afterwards; nullptr: none
  };
  const Case cases[] = {
      {"no file", nullptr, true, false, nullptr},
      {"hash and tokens", R"({"softLock":false,"softLockPasswordHash":"c2VjcmV0","tokens":["t1","t2"],"other":1})",
       true, true, R"({"softLock":true,"softLockPasswordHash":"c2VjcmV0","tokens":["t1","t2"]})"},
      {"unlocked, no tokens", R"({"softLock":true,"softLockPasswordHash":"h"})", false, true,
       R"({"softLock":false,"softLockPasswordHash":"h","tokens":null})"},
      {"not JSON", R"({"softLock":)", true, false, R"({"softLock":)"},
      {"a wrong type", R"({"softLock":"yes","softLockPasswordHash":"h"})", true, false,
       R"({"softLock":"yes","softLockPasswordHash":"h"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progtest::TempFolder folder("cloudlink_readers");
    if (c.file) {
      folder.Put("security.json", c.file);
      ASSERT_EQ(::chmod(folder.PathOf("security.json").c_str(), 0644), 0);
    }
    testing::LogLines log;
    SectionReaders readers(log.logger(), folder.Root());
    EXPECT_EQ(readers.SetSoftLock(c.lock).has_value(), c.ok);
    EXPECT_EQ(folder.Has("security.json"), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(folder.Read("security.json"), c.after);
    }
    if (c.ok) {
      EXPECT_EQ(ModeOf(folder.PathOf("security.json")), 0600U);
    }
    EXPECT_EQ(log.All(), "");  // nothing of the file, the hash least of all, reaches the log
  }
}

}  // namespace
}  // namespace cloudlink
