// The sections of a folder and the composite document made of them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/composite.h"
#include "src/sections.h"
#include "temp_folder.h"
#include "test_log.h"

namespace confhub {
namespace {

using testing::CapturedLog;
using testing::ReadWhole;
using testing::TempFolder;
using testing::WriteInPlace;

// Objects and arrays come back as compact text with sorted keys and with <, > and & escaped. A
// bare value, broken JSON and an empty text all give "null", so the result can be placed in a
// larger document in any case.
TEST(SectionValue, KeepsObjectsAndArraysOnly) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {R"({ "b": 1, "a": { "d": [3, 1], "c": true } })", R"({"a":{"c":true,"d":[3,1]},"b":1})"},
      {R"([ 3, 1, {"z": null, "y": "<&>"} ])", R"([3,1,{"y":"\u003c\u0026\u003e","z":null}])"},
      {"{}", "{}"},
      {"12", "null"},
      {R"("text")", "null"},
      {"true", "null"},
      {"null", "null"},
      {R"({"a":)", "null"},
      {"", "null"},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    EXPECT_EQ(SectionValue("s", c.text, log.Logger()), c.value) << c.text;
  }
  // A new log, since those of the loop ended with each case; it must hold just the two errors made
  // here.
  CapturedLog log;
  SectionValue("player", "12", log.Logger());
  SectionValue("wifi", "{", log.Logger());
  ASSERT_EQ(log.Messages().size(), 2u);
  EXPECT_EQ(log.Messages()[0], "[ERROR] Cannot unmarshal section player : json: cannot unmarshal number into value of type array");
  // Only the start is compared, because what follows is the parser's own description of the error.
  EXPECT_TRUE(log.Messages()[1].starts_with("[ERROR] Cannot unmarshal section wifi : json: ")) << log.Messages()[1];
}

// Composing "player" a second time replaces its value but not its place, so it stays ahead of
// "amplifier". A section that cannot be parsed still takes a place, with null as its value.
TEST(MainConfiguration, KeepsEachSectionWhereItWasFirstComposed) {
  TempFolder folder;
  CapturedLog log;
  MainConfiguration configuration(folder.PathOf("configuration.json"), log.Logger());
  EXPECT_EQ(configuration.Data(), "{}");
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("configuration.json")));

  configuration.Compose("player", R"({"volume": 10})");
  configuration.Compose("amplifier", "[1]");
  configuration.Compose("player", R"({"volume": 12})");
  configuration.Compose("broken", "{");
  // Compose() changes the document in memory only; the file first appears with Save().
  EXPECT_FALSE(std::filesystem::exists(folder.PathOf("configuration.json")));
  configuration.Save();
  const std::string expected = R"({"player":{"volume":12},"amplifier":[1],"broken":null})";
  EXPECT_EQ(configuration.Data(), expected);
  EXPECT_EQ(ReadWhole(folder.PathOf("configuration.json")), expected);

  // It holds the sections' secrets, so only its owner reads it.
  struct stat info {};
  ASSERT_EQ(stat((folder.PathOf("configuration.json")).c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The parent folder does not exist, so the file cannot be opened. The failure shows up as one
// logged error, and the composed data must survive it.
TEST(MainConfiguration, StaysUpdatedInMemoryWhenItCannotBeSaved) {
  TempFolder folder;
  CapturedLog log;
  const std::string location = folder.PathOf("missing/configuration.json");
  MainConfiguration configuration(location, log.Logger());
  configuration.Compose("player", R"({"volume":10})");
  configuration.Save();
  EXPECT_EQ(configuration.Data(), R"({"player":{"volume":10}})");
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"[ERROR] Cannot save updated main into " + location + " : open " +
                                                     location + ": no such file or directory"});
}

// The walk enters subfolders, and a name found twice counts once: a.json and sub/a.json both give
// "a". Groups, FIR, bypassed and Impedances are left out by name, notes.txt and d.json.tmp by
// their endings.
TEST(DiscoverSections, WalksTheFolderAndLeavesOutTheDspTables) {
  TempFolder folder;
  std::filesystem::create_directory(folder.PathOf("sub"));
  for (const char* name : {"b.json", "a.json", "sub/c.json", "sub/a.json", "Groups.json", "FIR.json", "bypassed.json",
                           "Impedances.json", "notes.txt", "d.json.tmp"}) {
    WriteInPlace(folder.PathOf(name), "{}");
  }
  EXPECT_EQ(DiscoverSections(folder.Root()), (std::vector<std::string>{"a", "b", "c"}));
  // A missing folder gives an empty list instead of an exception.
  EXPECT_EQ(DiscoverSections(folder.PathOf("missing")), std::vector<std::string>{});
}

// A slash at the end of the folder must not be doubled in the result.
TEST(SectionPath, IsTheFolderJoinedWithTheName) {
  EXPECT_EQ(SectionPath("/etc/vantrel/configurations/", "amplifier"), "/etc/vantrel/configurations/amplifier.json");
  EXPECT_EQ(SectionPath("conf", "player"), "conf/player.json");
}

}  // namespace
}  // namespace confhub
