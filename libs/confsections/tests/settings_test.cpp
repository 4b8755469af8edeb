// The preset service's settings store over a temporary settings file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "confsections/device_presets.h"
#include "confsections/section_file.h"

namespace confsections {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "confsections-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "device-presets.json").string();
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    fs::remove_all(dir_);
  }
  void Put(const std::string& text) { std::ofstream(path_) << text; }
  std::string Get() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string path_;
  mode_t old_mask_ = 0;
};

TEST_F(SettingsTest, EmptyObjectGivesTheDefaults) {
  Put("{}");
  auto settings = DevicePresetSettings::Load(path_);
  ASSERT_TRUE(settings.has_value()) << settings.error().Text();
  EXPECT_EQ(settings->Values(),
            (DevicePresetServiceStruct{.LastAppliedPreset = "", .MaxPresets = 1000, .PresetVersion = 2}));
}

TEST_F(SettingsTest, RewriteKeepsOtherKeysInLowerCase) {
  Put(R"({"MaxPresets": 20, "LastAppliedPreset": "Old", "Zeta": {"Inner": [1.5, {"Deep": true}]}, "alpha": "a<b"})");
  auto settings = DevicePresetSettings::Load(path_);
  ASSERT_TRUE(settings.has_value()) << settings.error().Text();
  EXPECT_EQ(settings->Values(), (DevicePresetServiceStruct{.LastAppliedPreset = "Old", .MaxPresets = 20}));

  testing::internal::CaptureStderr();
  ASSERT_TRUE(settings->SetLastAppliedPreset("Show"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Attempting to write configuration to file.\n");
  EXPECT_EQ(Get(),
            "{\n"
            "  \"alpha\": \"a\\u003cb\",\n"
            "  \"lastappliedpreset\": \"Show\",\n"
            "  \"maxpresets\": 20,\n"
            "  \"presetversion\": 2,\n"
            "  \"zeta\": {\n"
            "    \"inner\": [\n"
            "      1.5,\n"
            "      {\n"
            "        \"deep\": true\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(static_cast<unsigned>(fs::status(path_).permissions()), 0600u);  // it holds a pass phrase

  // The rewritten file reads back alike, in the store and in the cloud link's reader.
  auto again = DevicePresetSettings::Load(path_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Values(), settings->Values());
  auto read = SectionFolder(dir_.string()).GetDevicePresetConfiguration();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->LastAppliedPreset, "Show");
}

TEST_F(SettingsTest, UnusableFilesFailTheLoad) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* error;
  };
  const Case cases[] = {
      {"missing", nullptr, "no such file or directory"},
      {"not JSON", "{", "json: "},
      {"not an object", "[]", "cannot unmarshal array"},
      {"setting of the wrong type", R"({"maxpresets":"many"})", "into field MaxPresets of type int64"},
  };
  for (const auto& c : cases) {
    fs::remove(path_);
    if (c.text != nullptr) Put(c.text);
    auto settings = DevicePresetSettings::Load(path_);
    ASSERT_FALSE(settings.has_value()) << c.name;
    EXPECT_THAT(settings.error().Text(), HasSubstr(c.error)) << c.name;
  }
}

TEST_F(SettingsTest, FailedWriteKeepsTheNewNameInMemory) {
  Put("{}");
  auto settings = DevicePresetSettings::Load(path_);
  ASSERT_TRUE(settings.has_value());
  fs::remove_all(dir_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(settings->SetLastAppliedPreset("Show"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(settings->Values().LastAppliedPreset, "Show");
}

}  // namespace
}  // namespace confsections
