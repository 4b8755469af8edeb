// Choosing the firmware release to program: file names, version order, the type the machine
// configuration expects, and the search's log lines.

#include "src/releases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "progtest/temp_folder.h"
#include "tests/log_lines.h"

namespace fwprime {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A few random bytes: a release file's content does not matter to the search.
std::string RandomBytes() {
  static std::mt19937 random(7);
  std::string bytes(16, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class Releases : public ::testing::Test {
 protected:
  std::string Put(std::string_view name) { return folder_.Put(name, RandomBytes()); }
  // A DSP release with all three of its files.
  void PutDsp(std::string_view stem) {
    for (std::string_view extension : {".boot", ".prm", ".json"}) Put(std::string(stem) + std::string(extension));
  }
  const std::string& Root() const { return folder_.Root(); }
  std::string Relative(const std::string& path) const { return std::filesystem::relative(path, Root()).string(); }
  // The plain log's lines with the folder's path left out, so the tables stay readable.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (std::string line : log_.Lines()) {
      for (std::size_t at; (at = line.find(Root() + "/")) != std::string::npos;) line.erase(at, Root().size() + 1);
      lines.push_back(line);
    }
    return lines;
  }

  progtest::TempFolder folder_{"fwprime-releases"};
  testhelp::LogLines log_{basekit::LogStyle::kPlain};
  ConfigMetadataStruct config_{.MicroFW = "ab.bin", .DspBoot = "x.boot"};
};

TEST_F(Releases, FileNamesParseByTheirStemAndVersion) {
  struct Case {
    std::string_view file;
    std::string_view error;  // empty: parses
    std::string_view type;
    Version version;
  };
  const Case cases[] = {
      {"ab-1.4.10.bin", "", "ab", {1, 4, 10}},
      {"ab-01.2.3.bin", "", "ab", {1, 2, 3}},
      {"ab-+1.2.3.bin", "", "ab", {1, 2, 3}},  // a sign is part of a plain decimal number
      {"ab-1.-2.3.bin", "malformed firmware filename", "", {}},  // a minus is a second dash
      {"ab.c-1.2.3.bin", "", "ab.c", {1, 2, 3}},  // the stem has one dash: its type is "ab.c"
      {"-1.2.3.bin", "", "", {1, 2, 3}},
      {"ab-1.2.bin", "malformed firmware filename", "", {}},
      {"ab-1.2.3.4.bin", "malformed firmware filename", "", {}},
      {"ab-c-1.2.3.bin", "malformed firmware filename", "", {}},
      {"ab.bin", "malformed firmware filename", "", {}},
      {"ab-1.x.3.bin", "strconv.Atoi: parsing \"x\": invalid syntax", "", {}},
      {"ab-1..3.bin", "strconv.Atoi: parsing \"\": invalid syntax", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto release = NewMicroFirmwareVersion(Put(c.file));
    if (!c.error.empty()) {
      ASSERT_FALSE(release);
      EXPECT_EQ(release.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(release) << release.error().Text();
    EXPECT_EQ(release->Type, c.type);
    EXPECT_EQ(release->Filename, folder_.PathOf(c.file));
    EXPECT_EQ((std::array{release->Digit1, release->Digit2, release->Digit3}),
              (std::array{c.version.Digit1, c.version.Digit2, c.version.Digit3}));
  }
}

TEST_F(Releases, AMicroFileMustExistAndAMalformedNameIsToldFirst) {
  EXPECT_EQ(NewMicroFirmwareVersion(folder_.PathOf("ab-1.2.3.bin")).error().Text(), "micro FW file does not exist");
  EXPECT_EQ(NewMicroFirmwareVersion(folder_.PathOf("ab-c-1.2.3.bin")).error().Text(), "malformed firmware filename");
}

TEST_F(Releases, ADspReleaseNeedsAllThreeFiles) {
  PutDsp("x-1.0.0");
  auto release = NewDSPFirmwareVersion(folder_.PathOf("x-1.0.0.boot"));
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(release->SS, "x");
  EXPECT_EQ(BootBaseName(*release), "x-1.0.0.boot");
  EXPECT_EQ(PrmBaseName(*release), "x-1.0.0.prm");
  EXPECT_EQ(JsonBaseName(*release), "x-1.0.0.json");
  EXPECT_EQ(release->JsonFile, folder_.PathOf("x-1.0.0.json"));

  for (std::string_view missing : {".prm", ".json"}) {
    progtest::TempFolder other("fwprime-dsp");
    for (std::string_view extension : {".boot", ".prm", ".json"}) {
      if (extension != missing) other.Put("x-2.0.1" + std::string(extension), "x");
    }
    EXPECT_EQ(NewDSPFirmwareVersion(other.PathOf("x-2.0.1.boot")).error().Text(), "missing some DSP firmware files")
        << missing;
  }
  // The files are checked before the name.
  PutDsp("x-2.0");
  EXPECT_EQ(NewDSPFirmwareVersion(folder_.PathOf("x-2.0.boot")).error().Text(), "malformed DSP firmware filename");
  PutDsp("x-y-2.0.1");
  EXPECT_EQ(NewDSPFirmwareVersion(folder_.PathOf("x-y-2.0.1.boot")).error().Text(), "malformed DSP firmware filename");
}

TEST(ReleaseOrder, GreaterThanComparesEachDigitAsANumber) {
  struct Case {
    Version a, b;
    bool greater;
  };
  const Case cases[] = {
      {{1, 10, 0}, {1, 2, 3}, true}, {{1, 2, 3}, {1, 10, 0}, false}, {{2, 0, 0}, {1, 9, 9}, true},
      {{1, 2, 4}, {1, 2, 3}, true},  {{1, 2, 3}, {1, 2, 3}, false},  {{0, 0, 0}, {0, 0, -1}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GreaterThan(c.a, c.b), c.greater) << c.a.Digit1 << "." << c.a.Digit2 << "." << c.a.Digit3;
  }
}

TEST_F(Releases, TheLatestMicroReleaseOfTheExpectedType) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> files;
    std::string_view micro_fw;
    std::string_view chosen;  // empty: none
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"numeric order", {"ab-1.2.3.bin", "ab-1.10.0.bin"}, "ab.bin", "ab-1.10.0.bin", {}},
      {"equal versions: the first in walk order", {"ab-1.2.3.bin", "ab-01.2.3.bin"}, "ab.bin", "ab-01.2.3.bin", {}},
      {"a release in a subfolder", {"ab-1.0.0.bin", "old/new/ab-3.0.0.bin"}, "ab.bin", "old/new/ab-3.0.0.bin", {}},
      {"other types and malformed names are passed over",
       {"ab-1.2.bin", "ab-c-1.2.3.bin", "ab.c-1.2.3.bin", "cd-9.9.9.bin", "ab-0.0.1.bin", "notes.txt"},
       "ab.bin",
       "ab-0.0.1.bin",
       {"Error parsing firmware filename ab-1.2.bin", "Error parsing firmware filename ab-c-1.2.3.bin",
        "Invalid firmware type for ab.c-1.2.3.bin : ab.bin", "Invalid firmware type for cd-9.9.9.bin : ab.bin"}},
      {"an empty type takes only stems that start with a dash",
       {"-1.2.3.bin", "ab-2.0.0.bin"}, "", "-1.2.3.bin", {"Invalid firmware type for ab-2.0.0.bin : "}},
      {"nothing compatible",
       {"cd-1.0.0.bin"}, "ab.bin", "",
       {"Invalid firmware type for cd-1.0.0.bin : ab.bin", "No compatible firmware .bin found"}},
      {"an empty folder", {}, "ab.bin", "", {"No compatible firmware .bin found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progtest::TempFolder folder("fwprime-latest");
    testhelp::LogLines log(basekit::LogStyle::kPlain);
    for (std::string_view file : c.files) folder.Put(file, RandomBytes());
    ConfigMetadataStruct config{.MicroFW = std::string(c.micro_fw)};
    auto release = GetLatestMicroFirmwareRelease(folder.Root(), config, log.Logger());
    if (c.chosen.empty()) {
      ASSERT_FALSE(release);
      EXPECT_EQ(release.error().Text(), "no compatible firmware .bin found");
    } else {
      ASSERT_TRUE(release) << release.error().Text();
      EXPECT_EQ(release->Filename, folder.PathOf(c.chosen));
    }
    std::vector<std::string> logged;
    for (std::string line : log.Lines()) {
      if (auto at = line.find(folder.Root() + "/"); at != std::string::npos) line.erase(at, folder.Root().size() + 1);
      logged.push_back(line);
    }
    EXPECT_THAT(logged, ElementsAreArray(c.log));
  }
}

TEST_F(Releases, TheLatestDspReleaseSkipsAnIncompleteOneWithItsLine) {
  PutDsp("x-1.0.0");
  Put("x-2.0.1.boot");
  Put("x-2.0.1.json");
  PutDsp("y-3.0.0");  // another type: passed over without a line
  auto release = GetLatestDSPFirmwareRelease(Root(), config_, log_.Logger());
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(release->BootFile, folder_.PathOf("x-1.0.0.boot"));
  EXPECT_THAT(Logged(), ElementsAre("Error parsing DSP firmware filename x-2.0.1.boot"));

  progtest::TempFolder empty("fwprime-none");
  EXPECT_EQ(GetLatestDSPFirmwareRelease(empty.Root(), config_, log_.Logger()).error().Text(),
            "no compatible DSP firmware bundle found");
  EXPECT_EQ(Logged().back(), "No compatible DSP firmware bundle found");
}

TEST_F(Releases, ASpecificReleaseIsTheFirstInWalkOrderWhoseStemHoldsTheVersion) {
  Put("ab-1.2.3.bin");
  Put("ab-11.2.0.bin");
  auto release = GetSpecificMicroFirmwareRelease(Root(), "1.2", config_, log_.Logger());
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(Relative(release->Filename), "ab-1.2.3.bin");

  // A folder named "a" comes before "ab-1.2.3.bin" in the walk.
  Put("a/ab-11.2.0.bin");
  release = GetSpecificMicroFirmwareRelease(Root(), "1.2", config_, log_.Logger());
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(Relative(release->Filename), "a/ab-11.2.0.bin");

  // Malformed names and other types are passed over silently.
  Put("0/ab-1.2.bin");
  Put("0/cd-1.2.3.bin");
  release = GetSpecificMicroFirmwareRelease(Root(), "1.2", config_, log_.Logger());
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(Relative(release->Filename), "a/ab-11.2.0.bin");
  EXPECT_EQ(GetSpecificMicroFirmwareRelease(Root(), "4.5.6", config_, log_.Logger()).error().Text(),
            "cannot find specified micro firmware version");
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(Releases, ASpecificDspReleaseNeedsItsThreeFilesAndType) {
  Put("x-2.0.1.boot");  // incomplete: skipped
  PutDsp("x-2.0.10");
  PutDsp("y-2.0.1");
  auto release = GetSpecificDSPFirmwareRelease(Root(), "2.0.1", config_, log_.Logger());
  ASSERT_TRUE(release) << release.error().Text();
  EXPECT_EQ(BootBaseName(*release), "x-2.0.10.boot");
  EXPECT_EQ(GetSpecificDSPFirmwareRelease(Root(), "3.0.0", config_, log_.Logger()).error().Text(),
            "cannot find specified DSP firmware version");
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(Releases, AFolderThatCannotBeScannedIsTheErrorOfEverySearch) {
  const std::string missing = folder_.PathOf("missing");
  const std::string reason = "lstat " + missing + ": no such file or directory";
  EXPECT_EQ(GetLatestMicroFirmwareRelease(missing, config_, log_.Logger()).error().Text(), reason);
  EXPECT_EQ(GetSpecificMicroFirmwareRelease(missing, "1", config_, log_.Logger()).error().Text(), reason);
  EXPECT_EQ(GetLatestDSPFirmwareRelease(missing, config_, log_.Logger()).error().Text(), reason);
  EXPECT_EQ(GetSpecificDSPFirmwareRelease(missing, "1", config_, log_.Logger()).error().Text(), reason);
  EXPECT_THAT(log_.Lines(), ElementsAre("Error. Cannot scan FW folder : " + reason,
                                        "Error. Cannot scan FW folder : " + reason,
                                        "Error. Cannot scan DSP FW folder : " + reason,
                                        "Error. Cannot scan DSP FW folder : " + reason));
}

TEST_F(Releases, WalkMatchListsFilesBelowTheFolderInLexicalOrder) {
  Put("b.bin");
  Put("a/c.bin");
  Put("a/c.txt");
  std::filesystem::create_directory(folder_.PathOf("d.bin"));  // a folder is never listed
  auto paths = WalkMatch(Root(), "*.bin");
  ASSERT_TRUE(paths) << paths.error().Text();
  EXPECT_THAT(*paths, ElementsAre(folder_.PathOf("a/c.bin"), folder_.PathOf("b.bin")));
  EXPECT_EQ(WalkMatch(Root(), "[").error().Text(), "syntax error in pattern");
  EXPECT_TRUE(Exists(folder_.PathOf("b.bin")));
  EXPECT_FALSE(Exists(folder_.PathOf("a")));
  EXPECT_FALSE(Exists(folder_.PathOf("nothing")));
}

}  // namespace
}  // namespace fwprime
