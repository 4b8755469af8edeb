// The mend of stored presets over fixture files: what is reset, which states change, what is
// printed, and that a failure writes nothing.

#include "src/fixer.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "basekit/files.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "presetdoc/document.h"
#include "progtest/temp_folder.h"

namespace outfixer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using confsections::OutputConfigurationStruct;

// A channel whose resettable fields all differ from the values Reset expects, so a field that Fix
// forgot to reset shows up in the comparison.
OutputConfigurationStruct Channel(std::string preset, std::int32_t state = 1) {
  return {.Balancing = "bal", .GUID = "4711", .Match = "TW-PAIR", .MatchGUID = "4712", .MatchQty = "2",
          .Preset = std::move(preset), .Qty = "1", .SpeakerImpedance = "8", .Multi = true, .Disabled = true,
          .State = state};
}

// The expected form of Channel after its preset was retired. Balancing, MatchQty and Qty stay as
// they were. The state is a parameter of its own because a PBTL list can still change it on a
// reset channel.
OutputConfigurationStruct Reset(std::int32_t state = 1) {
  OutputConfigurationStruct reset = Channel("NONE", state);
  reset.GUID = "0";
  reset.Match = "NONE";
  reset.MatchGUID = "0";
  reset.SpeakerImpedance = "0";
  reset.Multi = false;
  reset.Disabled = false;
  return reset;
}

// A stored preset: its header, one Wi-Fi pass phrase, the channels, and the PBTL text as given
// (spliced in, so that null and an empty list can be written).
std::string PresetText(const confsections::OutputConfigurationSection& channels, std::string_view pbtl = {}) {
  presetdoc::DevicePreset preset;
  preset.Header.Name = "Backup";
  preset.AudioSettings = presetdoc::AudioSettingsMap{};
  preset.Groups = confsections::GroupsSection{};
  preset.OutputConfiguration = channels;
  preset.Wifi.APPassword = "secret-pass";
  std::string text = *presetdoc::Marshal(preset);
  // The splice counts on the marshalled text ending in a line break and a closing brace: stepping
  // back two characters puts the new key after the last member. An empty pbtl leaves the key out
  // altogether, which is a different case from null or [].
  if (!pbtl.empty()) text.insert(text.size() - 2, ",\n    \"PBTL\": " + std::string(pbtl));
  return text;
}

// Collects both outputs of one Fix call: the printed text in out, the log lines in lines. The
// logger's callback holds this, so a Capture has to stay where it was built. The lines and the
// mutex are declared before the logger so that they exist before it and outlive it.
struct Capture {
  std::ostringstream out;
  std::vector<std::string> lines;
  std::mutex mutex;
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard lock(mutex);
                        lines.emplace_back(line);
                      }};
};

TEST(Fixer, ChannelsAreResetAndTakeTheirStates) {
  using Section = confsections::OutputConfigurationSection;
  struct Case {
    std::string name;
    Section channels;
    std::string pbtl;  // empty: no PBTL key
    Section expected;
    bool pbtl_line;
  };
  // Retired names match as a whole and without regard to case, so TW4RD_Natural_V2 is left alone
  // although it begins with a retired name. PBTL entries go by channel number counted from one:
  // with [3, 0], CHL001 gets 3 and CHL002 gets 0. Null and [] change no state and print no PBTL
  // line.
  const Case cases[] = {
      {"a retired preset in any case", {{"CHL001", Channel("tw4rd_natural")}, {"CHL002", Channel("TW4RD_Natural_V2")}},
       "", {{"CHL001", Reset()}, {"CHL002", Channel("TW4RD_Natural_V2")}}, false},
      {"every retired name", {{"CHL001", Channel("TL7RD_HF_NATURAL")}, {"CHL002", Channel("tl9rd_lf_natural")}}, "",
       {{"CHL001", Reset()}, {"CHL002", Reset()}}, false},
      {"states from PBTL", {{"CHL001", Channel("X", 1)}, {"CHL002", Channel("Y", 1)}}, "[3, 0]",
       {{"CHL001", Channel("X", 3)}, {"CHL002", Channel("Y", 0)}}, true},
      {"a reset channel takes its state from PBTL", {{"CHL001", Channel("TL8RD_LF_Natural", 1)}}, "[2]",
       {{"CHL001", Reset(2)}}, true},
      {"a null PBTL", {{"CHL001", Channel("X", 1)}}, "null", {{"CHL001", Channel("X", 1)}}, false},
      {"an empty PBTL", {{"CHL001", Channel("X", 1)}}, "[]", {{"CHL001", Channel("X", 1)}}, false},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so no file from an earlier case can be read by mistake.
    progtest::TempFolder folder("outfixer");
    const std::string path = folder.Put("backup-preset.json", PresetText(c.channels, c.pbtl));
    Capture run;
    // An ASSERT leaves the whole test, so the first case that fails here also keeps the later ones
    // from running.
    ASSERT_EQ(Fix(path, run.out, run.log), 0) << c.name << run.out.str();
    presetdoc::DevicePreset fixed;
    ASSERT_TRUE(jsontext::Unmarshal(folder.Read("backup-preset.json"), fixed)) << c.name;
    EXPECT_EQ(*fixed.OutputConfiguration, c.expected) << c.name;
    // The pass phrase is unrelated to the mend and has to survive the round trip through parsing
    // and writing.
    EXPECT_EQ(fixed.Wifi.APPassword, "secret-pass") << c.name;
    EXPECT_EQ(run.out.str().find("found PBTL section") != std::string::npos, c.pbtl_line) << c.name;
    EXPECT_THAT(basekit::Join(run.lines, ""), HasSubstr("[INFO] Writing preset into " + path)) << c.name;
  }
}

// Compares the printed text byte for byte. Most messages start with their line break instead of
// ending with one, so dropping or adding one shifts all that follows. The GUID printed is the
// stored 4711, which means the message must be made before the reset turns it into 0.
TEST(Fixer, EveryMessageWithItsLineBreaks) {
  progtest::TempFolder folder("outfixer");
  const std::string path =
      folder.Put("p.json", PresetText({{"CHL001", Channel("TL7RD_HF_Natural")}, {"CHL002", Channel("X")}}, "[3, 0]"));
  Capture run;
  ASSERT_EQ(Fix(path, run.out, run.log), 0);
  EXPECT_EQ(run.out.str(), "\nstarting outfixer for preset " + path +
                               " \nstart to check output configuration"
                               "\nfound OLD corvane preset (name: TL7RD_HF_Natural , GUID: 4711) on CHL001\n"
                               "\nsetting to NONE because not compatible with newer corvane presets"
                               "\nfound PBTL section , fixing output configuration state for channel CHL001"
                               "\nfound PBTL section , fixing output configuration state for channel CHL002"
                               "\nend output configuration check");
}

TEST(Fixer, APresetWithNothingToMendIsWrittenInTheWritersForm) {
  progtest::TempFolder folder("outfixer");
  // Parsing and dumping gives the same preset on a single line, so the equality below can hold
  // only if Fix rewrites the file even when no channel needs a change.
  const std::string compact = nlohmann::json::parse(PresetText({{"CHL001", Channel("X")}})).dump();
  const std::string path = folder.Put("p.json", compact);
  Capture run;
  // With an empty mask the mode checked below is the one Fix asks for. Under a mask of 077 a file
  // created with 0666 would also end up as 0600 and hide the difference.
  const mode_t before = umask(0);
  const int status = Fix(path, run.out, run.log);
  // Restored before the first ASSERT, since an early return would otherwise leave the empty mask
  // to the tests that follow.
  umask(before);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(folder.Read("p.json"), PresetText({{"CHL001", Channel("X")}}));
  EXPECT_THAT(folder.Read("p.json"), HasSubstr("\n    \"OutputConfiguration\": {\n        \"CHL001\": {\n"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // pass phrases inside
  EXPECT_THAT(run.out.str(), Not(HasSubstr("found")));
}

TEST(Fixer, AStoredPresetIsWrittenBackInTheWritersLayout) {
  const std::string fixtures = std::string(VANTREL_SOURCE_DIR) + "/outfixer/tests/fixtures/";
  progtest::TempFolder folder("outfixer");
  const std::string path = folder.Put("backup-preset.json", basekit::ReadFile(fixtures + "plain.json").value_or(""));
  Capture run;
  ASSERT_EQ(Fix(path, run.out, run.log), 0) << run.out.str();
  // An unreadable golden file becomes "?", so it fails the comparison instead of matching an empty
  // result.
  EXPECT_EQ(folder.Read("backup-preset.json"), basekit::ReadFile(fixtures + "plain.golden").value_or("?"));
}

TEST(Fixer, AFailureWritesNothing) {
  struct Case {
    std::string name;
    std::string text;  // empty: no file
    std::string message;
  };
  // In the case with three channels the list [1, 2] ends before CHL003, while CHL001 holds a
  // retired preset. The unchanged file therefore also shows that a reset made before the error is
  // not written.
  const Case cases[] = {
      {"a missing file", "", "error reading preset from file: open {path}: no such file or directory"},
      {"text that is not JSON", "{\"Header\": ", "error unmarshalling preset: json: parse error at line 1"},
      {"JSON that is not a preset", "[1, 2]",
       "error unmarshalling preset: json: cannot unmarshal array into value of type object"},
      {"a channel the PBTL list does not cover",
       PresetText({{"CHL001", Channel("TW4RD_Natural")}, {"CHL002", Channel("X")}, {"CHL003", Channel("Y")}}, "[1, 2]"),
       "\ncannot take the state of channel CHL003 from PBTL (2 entries)"},
      {"a channel key without a number", PresetText({{"CHLX", Channel("X")}}, "[1]"),
       "\ncannot take the state of channel CHLX from PBTL (1 entries)"},
      {"a channel key without chl", PresetText({{"OUT1", Channel("X")}}, "[1]"),
       "\ncannot take the state of channel OUT1 from PBTL (1 entries)"},
  };
  for (const Case& c : cases) {
    progtest::TempFolder folder("outfixer");
    // The path is needed even when no file is put there, because the case of the missing file
    // expects it in the message.
    const std::string path = folder.PathOf("p.json");
    if (!c.text.empty()) folder.Put("p.json", c.text);
    Capture run;
    EXPECT_EQ(Fix(path, run.out, run.log), 1) << c.name;
    std::string message = c.message;
    // The folder's name is known only at run time, so the table holds a placeholder of six
    // characters that is replaced here.
    if (auto at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
    EXPECT_THAT(run.out.str(), HasSubstr(message)) << c.name;
    // A missing file must stay missing: a failed run may not create it.
    EXPECT_EQ(basekit::Exists(path), !c.text.empty()) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(folder.Read("p.json"), c.text) << c.name;
    }
    // The log line about writing must not appear either, as it would announce a write that did not
    // happen.
    EXPECT_TRUE(run.lines.empty()) << c.name;
  }
}

// The prefix is found in either case and leading zeros are dropped: CHL001 gives 1. Only the
// digits after the first prefix count, so CHL002CHL9 gives 2. The value_or(0) turns an unexpected
// parse error into a plain mismatch.
TEST(ChannelNumber, TheNumberAfterChl) {
  EXPECT_EQ(getChannelNumberFromName("CHL001").value_or(0), 1);
  EXPECT_EQ(getChannelNumberFromName("chl12").value_or(0), 12);
  EXPECT_EQ(getChannelNumberFromName("CHL002CHL9").value_or(0), 2);
  EXPECT_EQ(getChannelNumberFromName("OUT1").error().Text(), "invalid channel name OUT1");
  EXPECT_EQ(getChannelNumberFromName("CHLx").error().Text(), "strconv.Atoi: parsing \"x\": invalid syntax");
}

}  // namespace
}  // namespace outfixer
