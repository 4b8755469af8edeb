// Reading and writing section files in a temporary configuration folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "confsections/section_file.h"
#include "confsections/table.h"

namespace confsections {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "confsections-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    fs::remove_all(dir_);
  }

  void Put(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string Get(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  unsigned Mode(const std::string& name) { return static_cast<unsigned>(fs::status(dir_ / name).permissions()); }

  SectionFolder Folder() { return SectionFolder(dir_.string(), &log_); }

  fs::path dir_;
  mode_t old_mask_ = 0;
  std::vector<std::string> lines_;  // the logged lines without their date and line end
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         if (auto at = line.find("] "); at != line.npos) line.remove_prefix(at + 2);
                         if (line.ends_with('\n')) line.remove_suffix(1);
                         lines_.emplace_back(line);
                       }};
};

TEST_F(FolderTest, EverySectionRoundTrips) {
  const auto sections = std::make_tuple(
      AmplifierStruct{
          .Plaform = "imx8", .HasFIR = true, .Impedance = -4, .OutChanels = 8, .Serial = "S1", .CanParallel = true},
      DSPStruct{.Programmed = true, .ProgrammingDate = "Sat Dec  5 09:04:05 UTC 2026", .OnboardFilename = "x"},
      MicroStruct{.DefaultFW = "TO BE CHOSEN", .OnboardFW = "2.0"},
      WifiStruct{.APName = "Vantrel-S1", .APPassword = "S1", .APStatus = true, .Method = "dhcp", .Power = true},
      EthernetStruct{.Method = "dhcp"},
      BluetoothStruct{.Alias = "Amp", .PairableOnBoot = true, .Password = "804317", .SecurePairing = true},
      PlayerStruct{.RadioMode = true, .Mode = "USB", .Volume = 50},
      OutputConfigurationSection{{"CHL001", {.Balancing = "bal", .Multi = true, .State = -1}}},
      GroupsSection{{.Slot = 2,
                     .Volume = -0.3f,
                     .Mute = {0, 1},
                     .Filters = {{1, 2}},
                     .FiltersParameters = {{.Freq = 1000, .Boost = 1.5f, .Q = 0.707f}}}},
      FirSection{{.TapsNumber = 3, .Taps = {1, 1e-7f, -0.5f}, .Name = "Flat", .Slot = 7}},
      LabelsConfiguration{{"MATRIX", {.In = {{.Writable = true, .Labels = {"a", "b"}, .Media = true}}}}},
      DevicePresetServiceStruct{.LastAppliedPreset = "Live", .MaxPresets = 5, .PresetVersion = 3},
      SecurityConfiguration{.SoftLock = true, .SoftLockPasswordHash = "ab", .Tokens = {"t"}});
  const SectionFolder folder = Folder();
  std::apply(
      [&](const auto&... section) {
        auto check = [&](const auto& written) {
          using Section = std::decay_t<decltype(written)>;
          SCOPED_TRACE(std::string(SectionFile<Section>::kName));
          ASSERT_TRUE(folder.Write(written));
          auto read = folder.Read<Section>();
          ASSERT_TRUE(read.has_value()) << read.error().Text();
          EXPECT_EQ(*read, written);
        };
        (check(section), ...);
      },
      sections);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(FolderTest, FilesHoldingSecretsAreWrittenForTheOwnerOnly) {
  const SectionFolder folder = Folder();
  ASSERT_TRUE(folder.Write(WifiStruct{.APPassword = "secret"}));
  ASSERT_TRUE(folder.Write(BluetoothStruct{.Password = "123456"}));
  ASSERT_TRUE(folder.Write(SecurityConfiguration{.SoftLockPasswordHash = "ab"}));
  ASSERT_TRUE(folder.Write(DSPStruct{}));
  ASSERT_TRUE(folder.Write(AmplifierStruct{}));
  EXPECT_EQ(Mode("wifi.json"), 0600u);
  EXPECT_EQ(Mode("bluetooth.json"), 0600u);
  EXPECT_EQ(Mode("security.json"), 0600u);
  EXPECT_EQ(Mode("dsp.json"), 0644u);
  EXPECT_EQ(Mode("amplifier.json"), 0644u);  // 0666 narrowed by the mask
}

TEST_F(FolderTest, WriteReplacesALongerFileWhole) {
  Put("ethernet.json", std::string(4096, ' ') + R"({"method":"manual","other":1})");
  ASSERT_TRUE(Folder().Write(EthernetStruct{.Method = "dhcp"}));
  EXPECT_EQ(Get("ethernet.json"), R"({"method":"dhcp"})");
}

TEST_F(FolderTest, MissingFileIsAReadError) {
  const SectionFolder folder = Folder();
  auto wifi = folder.GetWifiConfiguration();
  ASSERT_FALSE(wifi.has_value());
  const std::string path = (dir_ / "wifi.json").string();
  EXPECT_THAT(wifi.error().Text(), HasSubstr("no such file or directory"));
  EXPECT_THAT(lines_, ElementsAre("Cannot read file " + path + " : " + wifi.error().Text()));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(FolderTest, UnparsableFilesAreParseErrors) {
  struct Case {
    std::string file;
    std::string text;
    std::string line_start;
  };
  const Case cases[] = {
      {"amplifier.json", R"({"serial":"S1","in-channels":"4"})",
       "Cannot parse JSON : json: cannot unmarshal string into field in-channels"},
      {"player.json", "{\"mode\":", "Cannot parse JSON : json: "},
      {"output-configuration.json", "[]", "Cannot parse output configuration JSON : json: cannot unmarshal array"},
      {"groups.json", "", "Cannot parse JSON : json: "},
  };
  for (const auto& c : cases) Put(c.file, c.text);
  const SectionFolder folder = Folder();
  EXPECT_FALSE(folder.GetAmplifierConfiguration().has_value());
  EXPECT_FALSE(folder.GetPlayerConfiguration().has_value());
  EXPECT_FALSE(folder.GetOutconfConfiguration().has_value());
  EXPECT_FALSE(folder.GetGroupsConfiguration().has_value());
  ASSERT_EQ(lines_.size(), std::size(cases));
  for (std::size_t i = 0; i < lines_.size(); ++i)
    EXPECT_THAT(lines_[i], StartsWith(cases[i].line_start)) << cases[i].file;
}

TEST_F(FolderTest, ReadsFilesWrittenByOtherPrograms) {
  // The labels service writes "media"; the network manager writes sorted compact keys.
  Put("labels.json", R"({"M": {"in": [{"writable": true, "labels": ["x"], "linked": [], "media": true}], "out": []}})");
  Put("wifi.json", R"({"ap-name":"Vantrel-1","extra":5,"method":"dhcp"})");
  const SectionFolder folder = Folder();
  auto labels = folder.GetChannelsConfiguration();
  ASSERT_TRUE(labels.has_value());
  EXPECT_TRUE(labels->at("M").In.at(0).Media);
  auto wifi = folder.GetWifiConfiguration();
  ASSERT_TRUE(wifi.has_value());
  EXPECT_EQ(*wifi, (WifiStruct{.APName = "Vantrel-1", .Method = "dhcp"}));
}

TEST(SectionFolderTest, PathsInsideTheFolder) {
  EXPECT_EQ(SectionFolder().PathOf<DSPStruct>(), "/etc/vantrel/configurations/dsp.json");
  EXPECT_EQ(SectionFolder("/tmp/conf").PathOf<FirSection>(), "/tmp/conf/fir.json");
  EXPECT_EQ(SectionFolder("/tmp/conf/").PathOf("labels.json"), "/tmp/conf/labels.json");
}

TEST(SectionTableTest, EveryFileOnceWithItsRecord) {
  const std::vector<std::string_view> files = {
      SectionFile<AmplifierStruct>::kName,      SectionFile<DSPStruct>::kName,
      SectionFile<MicroStruct>::kName,          SectionFile<WifiStruct>::kName,
      SectionFile<EthernetStruct>::kName,       SectionFile<BluetoothStruct>::kName,
      SectionFile<PlayerStruct>::kName,         SectionFile<OutputConfigurationSection>::kName,
      SectionFile<GroupsSection>::kName,        SectionFile<FirSection>::kName,
      SectionFile<LabelsConfiguration>::kName,  SectionFile<DevicePresetServiceStruct>::kName,
      SectionFile<SecurityConfiguration>::kName};
  std::vector<std::string_view> listed;
  for (const SectionUse& use : SectionUses()) {
    listed.push_back(use.file);
    EXPECT_FALSE(use.readers.empty()) << use.file;
    EXPECT_TRUE(!use.writers.empty() || !use.note.empty()) << use.file;
  }
  EXPECT_EQ(listed, files);
  const auto& bluetooth = SectionUses()[5];
  EXPECT_THAT(std::vector(bluetooth.readers.begin(), bluetooth.readers.end()),
              ElementsAre("presetvault", "cloudlink", "btwarden"));
}

}  // namespace
}  // namespace confsections
