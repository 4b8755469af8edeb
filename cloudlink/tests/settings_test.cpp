// mqtt.json: loading, the fallback to the built-in settings, and the text every save writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "config/settings.h"
#include "progtest/temp_folder.h"
#include "support.h"

namespace cloudlink {
namespace {

using ::testing::HasSubstr;

// The text a save writes for these settings, built by hand in the file's key order.
std::string FileText(const Configuration& c, bool heartbeat) {
  const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  return R"({"apibaseurl":")" + c.ApiBaseUrl + R"(","bootstrapendpoint":")" + c.BootstrapEndpoint +
         R"(","heartbeat":)" + flag(heartbeat) + R"(,"heartbeatinterval":)" + std::to_string(c.HeartbeatInterval) +
         R"(,"reboot-in-progress":)" + flag(c.RebootInProgress) + R"(,"reportinterval":)" +
         std::to_string(c.ReportInterval) + R"(,"startupdelay":)" + std::to_string(c.StartupDelay) +
         R"(,"update-in-progress":)" + flag(c.UpdateInProgress) + R"(,"website":")" + c.Website + R"("})";
}

constexpr const char* kValid =
    R"({"apibaseurl":"https://api.test","bootstrapendpoint":"boot","heartbeat":true,"heartbeatinterval":15,)"
    R"("reboot-in-progress":true,"reportinterval":90,"startupdelay":8,"update-in-progress":true,"website":"https://w.test"})";

// The valid file with one value changed.
std::string ValidWith(std::string_view from, std::string_view to) {
  std::string text = kValid;
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(SettingsTest, LoadsTheFileOrFallsBackToTheBuiltInSettingsAsAWhole) {
  const Configuration& defaults = DefaultConfiguration();
  const Configuration valid{"https://api.test", "boot", true, 15, true, 90, 8, true, "https://w.test"};
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    Configuration want;
    bool discarded;                   // a warning, and the file kept aside
  };
  const Case cases[] = {
      {"no file", std::nullopt, defaults, false},
      {"valid", kValid, valid, false},
      {"an extra key", R"({"extra":[1,2],)" + std::string(kValid + 1), valid, false},
      {"keys in another case",
       R"({"APIBASEURL":"https://api.test","BootstrapEndpoint":"boot","Heartbeat":true,"HeartbeatInterval":15,)"
       R"("Reboot-In-Progress":true,"ReportInterval":90,"StartupDelay":8,"Update-In-Progress":true,"Website":"https://w.test"})",
       valid, false},
      {"the exact key wins", R"({"REPORTINTERVAL":5,)" + std::string(kValid + 1), valid, false},
      {"reportinterval 0", R"({"reportinterval":0,"apibaseurl":"https://api.test","bootstrapendpoint":"boot",)"
                           R"("heartbeatinterval":15,"startupdelay":8,"reboot-in-progress":true,"website":"https://w.test"})",
       defaults, true},
      {"website missing", R"({"apibaseurl":"https://api.test","bootstrapendpoint":"boot","heartbeatinterval":15,)"
                          R"("reportinterval":90,"startupdelay":8,"reboot-in-progress":true})",
       defaults, true},
      {"heartbeatinterval as a string", ValidWith(R"("heartbeatinterval":15)", R"("heartbeatinterval":"15")"), defaults, true},
      {"an integer beyond 32 bits", ValidWith(R"("reportinterval":90)", R"("reportinterval":2147483648)"), defaults, true},
      {"a fraction", ValidWith(R"("reportinterval":90)", R"("reportinterval":90.5)"), defaults, true},
      {"not JSON", R"({"apibaseurl":"https://api.test",)", defaults, true},
      {"empty", "", defaults, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progtest::TempFolder folder("cloudlink_settings");
    if (c.file) folder.Put("mqtt.json", *c.file);
    testing::LogLines log;
    SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));

    EXPECT_EQ(settings.GetApiBaseUrl(), c.want.ApiBaseUrl);
    EXPECT_EQ(settings.GetBootstrapEndpoint(), c.want.BootstrapEndpoint);
    EXPECT_EQ(settings.GetHeartbeat(), c.want.Heartbeat);
    EXPECT_EQ(settings.GetHeartbeatInterval(), c.want.HeartbeatInterval);
    EXPECT_EQ(settings.GetRebootInProgress(), c.want.RebootInProgress);
    EXPECT_EQ(settings.GetReportInterval(), c.want.ReportInterval);
    EXPECT_EQ(settings.GetStartupDelay(), c.want.StartupDelay);
    EXPECT_EQ(settings.GetUpdateInProgress(), c.want.UpdateInProgress);
    EXPECT_EQ(settings.GetWebsite(), c.want.Website);

    // Loading writes nothing; a discarded file is kept aside, with a warning.
    EXPECT_EQ(folder.Has("mqtt.json"), c.file.has_value() && !c.discarded);
    EXPECT_EQ(folder.Has("mqtt.json.corrupt"), c.discarded);
    if (c.discarded) {
      EXPECT_EQ(folder.Read("mqtt.json.corrupt"), *c.file);
      EXPECT_THAT(log.All(), HasSubstr("[WARNING] Cannot use configuration file " + folder.PathOf("mqtt.json") + " : "));
      EXPECT_THAT(log.All(), HasSubstr("[WARNING] Configuration file " + folder.PathOf("mqtt.json") + " kept aside as " +
                                       folder.PathOf("mqtt.json.corrupt")));
    } else {
      EXPECT_EQ(log.All(), "");
    }

    // The start-up's heartbeat update writes the nine keys.
    ASSERT_TRUE(settings.UpdateHeartbeat(false));
    EXPECT_EQ(folder.Read("mqtt.json"), FileText(c.want, false));
  }
}

TEST(SettingsTest, DiscardedFilesSayWhyTheyWereDiscarded) {
  struct Case {
    const char* file;
    const char* why;
  };
  const Case cases[] = {
      {R"({"reportinterval":0})", "invalid configuration: apibaseurl is empty"},
      {R"({"heartbeatinterval":"15"})", "json: cannot unmarshal string into field heartbeatinterval of type int32"},
      {R"({"startupdelay":-1,"apibaseurl":"a","bootstrapendpoint":"b","website":"w","heartbeatinterval":1,"reportinterval":1})",
       "invalid configuration: startupdelay is not above 0"},
      {"[1]", "json: cannot unmarshal array into value of type object"},
  };
  for (const Case& c : cases) {
    progtest::TempFolder folder("cloudlink_settings");
    folder.Put("mqtt.json", c.file);
    testing::LogLines log;
    SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
    EXPECT_THAT(log.All(), HasSubstr(" : " + std::string(c.why) + ", defaults will be used")) << c.file;
  }
}

TEST(SettingsTest, SavesEscapeAngleBracketsAndAmpersands) {
  progtest::TempFolder folder("cloudlink_settings");
  folder.Put("mqtt.json", R"({"apibaseurl":"https://api.test/?a=<1>&b","bootstrapendpoint":"boot","heartbeatinterval":15,)"
                          R"("reportinterval":90,"startupdelay":8,"website":"https://w.test"})");
  testing::LogLines log;
  SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
  EXPECT_EQ(settings.GetApiBaseUrl(), "https://api.test/?a=<1>&b");
  ASSERT_TRUE(settings.UpdateStartupDelay(9));
  EXPECT_EQ(folder.Read("mqtt.json"),
            R"({"apibaseurl":"https://api.test/?a=\u003c1\u003e\u0026b","bootstrapendpoint":"boot","heartbeat":false,)"
            R"("heartbeatinterval":15,"reboot-in-progress":false,"reportinterval":90,"startupdelay":9,)"
            R"("update-in-progress":false,"website":"https://w.test"})");
}

TEST(SettingsTest, EverySaveCarriesTheOtherValuesOver) {
  progtest::TempFolder folder("cloudlink_settings");
  folder.Put("mqtt.json", kValid);
  testing::LogLines log;
  SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
  Configuration want{"https://api.test", "boot", true, 15, true, 90, 8, true, "https://w.test"};

  ASSERT_TRUE(settings.UpdateHeartbeat(false));
  ASSERT_TRUE(settings.UpdateReportInterval(120));
  want.ReportInterval = 120;
  ASSERT_TRUE(settings.UpdateRebootInProgress(false));
  want.RebootInProgress = false;
  ASSERT_TRUE(settings.UpdateStartupDelay(30));
  want.StartupDelay = 30;
  EXPECT_EQ(folder.Read("mqtt.json"), FileText(want, false));  // update-in-progress still true

  // What was saved is what the next start loads.
  SettingsHandler again(log.logger(), folder.PathOf("mqtt.json"));
  EXPECT_EQ(again.GetReportInterval(), 120);
  EXPECT_TRUE(again.GetUpdateInProgress());
  EXPECT_FALSE(again.GetRebootInProgress());
}

TEST(SettingsTest, AFailedSaveReturnsTheErrorAndKeepsTheNewValue) {
  progtest::TempFolder folder("cloudlink_settings");
  // A folder that is not there cannot be written, by root either.
  const std::string path = folder.PathOf("gone/mqtt.json");
  testing::LogLines log;
  SettingsHandler settings(log.logger(), path);

  auto saved = settings.UpdateReportInterval(7);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Text(), HasSubstr(folder.PathOf("gone")));
  EXPECT_EQ(settings.GetReportInterval(), 7);
  EXPECT_FALSE(settings.UpdateRebootInProgress(true));
  EXPECT_TRUE(settings.GetRebootInProgress());
}

}  // namespace
}  // namespace cloudlink
