// The settings file system.json and the credential checks.

#include "src/settings.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "standins.h"

namespace systemhand {
namespace {

constexpr std::string_view kEmptyFile = R"({"Smb":{"User":"","Domain":"","RemotePath":"","AutoMount":false}})";

class SettingsTest : public ::testing::Test {
 protected:
  std::string Conf() const { return folder_.Path("etc/system.json"); }

  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines_.emplace_back(line); }};
  testing::StandinFolder folder_;
};

TEST_F(SettingsTest, SavesCompactInKeyOrderAndNeverThePassword) {
  SystemConfiguration configuration;
  configuration.Smb = testing::Account("anna", "s3cret", "HOME", "//nas/music", true);
  ASSERT_TRUE(Save(configuration, Conf()));
  EXPECT_EQ(folder_.Get("etc/system.json"),
            R"({"Smb":{"User":"anna","Domain":"HOME","RemotePath":"//nas/music","AutoMount":true}})");

  ASSERT_TRUE(Save(SystemConfiguration{}, Conf()));
  EXPECT_EQ(folder_.Get("etc/system.json"), kEmptyFile);
}

TEST_F(SettingsTest, LoadsStoredFiles) {
  struct Case {
    std::string_view text;
    bool ok;
    SmbConfiguration expected;
    bool rewritten;  // the file holds empty settings afterwards, the old text kept aside
  };
  const Case cases[] = {
      {R"({"Smb":{"User":"anna","Domain":"HOME","RemotePath":"//nas/music","AutoMount":true}})", true,
       testing::Account("anna", "", "HOME", "//nas/music", true), false},
      // keys without regard to case, unknown keys ignored, a stored password not taken
      {R"({"smb":{"USER":"anna","remotepath":"//nas/x","Password":"p","Extra":1},"Other":2})", true,
       testing::Account("anna", "", "", "//nas/x"), false},
      // valid JSON without settings: empty settings, the file left as it is
      {R"({})", true, {}, false},
      {R"({"Smb":null})", true, {}, false},
      {"not json", false, {}, true},
      {R"({"Smb":{"AutoMount":"yes"}})", false, {}, true},
      {R"([1,2])", false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    folder_.Put("etc/system.json", std::string(c.text));
    std::filesystem::remove(Conf() + ".corrupt");
    auto loaded = LoadConfiguration(Conf(), log_);
    EXPECT_EQ(loaded.has_value(), c.ok);
    const SmbConfiguration smb = loaded.value_or(SystemConfiguration{}).Smb;
    EXPECT_EQ(smb.User, c.expected.User);
    EXPECT_EQ(smb.Domain, c.expected.Domain);
    EXPECT_EQ(smb.RemotePath, c.expected.RemotePath);
    EXPECT_EQ(smb.AutoMount, c.expected.AutoMount);
    EXPECT_EQ(smb.Password, "");
    EXPECT_EQ(folder_.Get("etc/system.json"), c.rewritten ? std::string(kEmptyFile) : std::string(c.text));
    EXPECT_EQ(folder_.Get("etc/system.json.corrupt"), c.rewritten ? std::string(c.text) : "<missing>");
  }
}

TEST_F(SettingsTest, BrokenFileIsLoggedAtWarning) {
  folder_.Put("etc/system.json", "{");
  log_.SetLevel(basekit::LogLevel::kWarning);
  EXPECT_FALSE(LoadConfiguration(Conf(), log_));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("[WARNING] Cannot parse JSON : json: "), std::string::npos) << lines_[0];
}

TEST_F(SettingsTest, MissingFileIsCreatedEmptyWithoutComplaint) {
  auto loaded = LoadConfiguration(Conf(), log_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "open " + Conf() + ": no such file or directory");
  EXPECT_EQ(folder_.Get("etc/system.json"), kEmptyFile);
  EXPECT_FALSE(basekit::Exists(Conf() + ".corrupt"));
  EXPECT_TRUE(lines_.empty());
}

TEST(CheckCredentialsTest, RefusesLineBreaksAndNulInEveryField) {
  struct Case {
    SmbConfiguration smb;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {testing::Account("anna", "p=%s d\"x'é", "HOME"), ""},
      {testing::Account("", "", ""), ""},
      {testing::Account("anna\npassword=x", "", ""), "SMB user must not contain a line break or a NUL character"},
      {testing::Account("anna\r", "", ""), "SMB user must not contain a line break or a NUL character"},
      {testing::Account("", "se\ncret", ""), "SMB password must not contain a line break or a NUL character"},
      {testing::Account("", std::string("se\0cret", 7), ""), "SMB password must not contain a line break or a NUL character"},
      {testing::Account("", "", "HOME\r\nuser=root"), "SMB domain must not contain a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto checked = CheckCredentials(c.smb);
    if (c.error.empty()) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace systemhand
