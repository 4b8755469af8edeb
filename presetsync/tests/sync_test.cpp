// The walk over fixture folders: which upper files are replaced, and what is logged.

#include "src/sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/dsp/factory_preset.h"
#include "progtest/temp_folder.h"

namespace presetsync {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds the smallest preset the cases need: a header with name, guid and rev, and an empty filter
// list. rev and guid are floats so that a case can use fractions such as 1.5 or 999.5. The name
// goes in unescaped, so it must not hold a quote or a backslash. The default guid of 12 lies far
// below 1000, which the cases treat as a custom preset.
std::string Preset(std::string_view name, float rev, float guid = 12) {
  return basekit::Format(R"({"header": {"name": "%s", "guid": %v, "rev": %v}, "data": {"filters": []}})", name, guid, rev);
}

// Gathers what a run logs. The logger's callback holds `this`, so the object must stay where it
// was built; the mutex member already rules out copying and moving. lines and mutex are declared
// before log, so they exist before the logger can call back and are destroyed after it.
struct Capture {
  std::vector<std::string> lines;
  std::mutex mutex;
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                        std::lock_guard lock(mutex);
                        lines.emplace_back(line);
                      }};
  // Joins with no separator because the lines bring their own newline, which expectations such as
  // "[DEBUG] [a.json]\n" rely on. It takes no lock, so call it once the logged run has returned.
  std::string Text() { return basekit::Join(lines, ""); }
};

// Each case fills a lower and an upper folder, runs Sync over them and checks four things: the
// status, the list of updated names, the text of each upper file afterwards, and the log.
TEST(Sync, WhichUpperFilesAreReplaced) {
  using Files = std::map<std::string, std::string>;
  // The files are maps from name to text. The last three fields have defaults, so a case names
  // them only when it forbids log text or leaves a folder out.
  struct Case {
    std::string name;
    Files lower;
    Files upper;
    // Compared as a whole with the result, so both the names and their order must match.
    std::vector<std::string> updated;
    // Substrings looked for anywhere in the joined log; their order is not checked.
    std::vector<std::string> logged;
    std::vector<std::string> not_logged = {};
    bool lower_folder = true;
    bool upper_folder = true;
  };
  // Cut off after a comma, so it fails as JSON syntax. The unparsable upper file further down is
  // well-formed JSON instead and fails because rev is a string, which covers the other kind of
  // error.
  const std::string kBroken = R"({"header": {"rev": 3,)";
  const Case cases[] = {
      {"equal revisions", {{"a.json", Preset("A", 1)}}, {{"a.json", Preset("A", 1)}}, {},
       {"[DEBUG] checking presets revisions ...", "[INFO] update finished, updated 0 file/s"}, {"updating preset"}},
      {"a greater revision with a fraction", {{"a.json", Preset("A", 2)}}, {{"a.json", Preset("A", 1.5)}}, {"a.json"},
       {"[DEBUG] updating preset a.json \n", "[INFO] update finished, updated 1 file/s", "[DEBUG] [a.json]\n"}},
      {"a lower revision", {{"a.json", Preset("A", 1)}}, {{"a.json", Preset("A", 2)}}, {}, {"checking presets revisions"},
       {"updating preset"}},
      {"a custom upper preset", {{"a.json", Preset("A", 5)}}, {{"a.json", Preset("MINE", 1, 1000)}}, {},
       {"[INFO] found custom factory preset file MINE: skipping"}, {"checking presets revisions"}},
      {"a GUID just below the custom ones", {{"a.json", Preset("A", 5)}}, {{"a.json", Preset("A", 1, 999.5f)}},
       {"a.json"}, {"updating preset a.json"}},
      {"a file only in the lower folder", {{"a.json", Preset("A", 5)}, {"b.json", Preset("B", 5)}},
       {{"a.json", Preset("A", 1)}}, {"a.json"}, {}, {"b.json"}},
      {"a file only in the upper folder", {}, {{"c.json", Preset("C", 1)}}, {},
       {"[DEBUG] lower file not found, skipping c.json"}},
      {"the extension in any case",
       {{"PRESET.JSON", Preset("P", 5)}, {"preset.txt", Preset("T", 5)}},
       {{"PRESET.JSON", Preset("P", 1)}, {"preset.txt", Preset("T", 1)}}, {"PRESET.JSON"},
       {"[DEBUG] skipping preset.txt : not even a json file"}},
      {"an unparsable lower file", {{"a.json", kBroken}, {"b.json", Preset("B", 5)}},
       {{"a.json", Preset("A", 1)}, {"b.json", Preset("B", 1)}}, {"b.json"},
       {"[ERROR] error parsing a.json : json: parse error at line 1"}},
      {"an unparsable upper file", {{"a.json", Preset("A", 5)}, {"b.json", Preset("B", 5)}},
       {{"a.json", R"({"header": {"rev": "1"}})"}, {"b.json", Preset("B", 1)}}, {"b.json"},
       {"[ERROR] error parsing a.json : json: cannot unmarshal string into field rev of type float32"}},
      {"no upper folder and no lower folder", {}, {}, {}, {"[INFO] upper folder not found, exiting"},
       {"lower folder not found", "update finished"}, false, false},
      {"no lower folder", {}, {{"a.json", Preset("A", 1)}}, {}, {"[INFO] lower folder not found, exiting"},
       {"update finished"}, false, true},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that no file of an earlier case is seen by the walk.
    progtest::TempFolder folder("presetsync");
    const std::string lower = folder.PathOf("lower");
    const std::string upper = folder.PathOf("upper");
    // The .keep file makes the folder exist even when the case lists no files for it, as with the
    // empty lower folder of "a file only in the upper folder". With the flag off and no files
    // listed, Sync gets a path that does not exist.
    if (c.lower_folder) folder.Put("lower/.keep", "");
    if (c.upper_folder) folder.Put("upper/.keep", "");
    for (const auto& [name, text] : c.lower) folder.Put("lower/" + name, text);
    for (const auto& [name, text] : c.upper) folder.Put("upper/" + name, text);

    Capture run;
    // Many of the expected lines are [DEBUG] ones, so the level is set before the run.
    run.log.SetLevel(basekit::LogLevel::kDebug);
    const SyncResult result = Sync(lower, upper, run.log);
    // The status is 0 in every case, also when a folder is missing or a file does not parse; those
    // outcomes show only in the log and in the updated list.
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.updated, c.updated) << c.name;
    // A file that is not updated must keep its exact text, even when that text is unparsable.
    for (const auto& [name, text] : c.upper) {
      const bool updated = std::find(c.updated.begin(), c.updated.end(), name) != c.updated.end();
      std::string expected = text;
      if (updated) {
        // An updated file is not a byte copy of the lower one: it holds the lower record as the
        // writer puts it. The expected text is made with the same reader and writer, so this
        // checks which record was written, while the next test pins the layout itself.
        dsp::FactoryPresetStruct record;
        ASSERT_TRUE(dsp::ReadFactoryPresetFile(lower + "/" + name, record)) << c.name;
        expected = *dsp::FactoryPresetText(record);
      }
      EXPECT_EQ(folder.Read("upper/" + name), expected) << c.name << ": " << name;
    }
    const std::string logged = run.Text();
    for (const std::string& line : c.logged) EXPECT_THAT(logged, HasSubstr(line)) << c.name;
    for (const std::string& line : c.not_logged) EXPECT_THAT(logged, Not(HasSubstr(line))) << c.name;
  }
}

// Pins the written text character by character. Keys the record does not know ("extra", "comment")
// are dropped. Absent attribute numbers come out as 0, while absent linked, polarity and
// peakCompressors come out as null; the empty rmsCompressors list stays []. The scalars are sorted
// by key, and 1e22 is written as 1e+22.
TEST(Sync, AnUpdatedFileHoldsTheRecordInTheWritersForm) {
  progtest::TempFolder folder("presetsync");
  folder.Put("lower/tw.json", R"({"header": {"name": "TW-12", "guid": 12, "family": 3, "rev": 2.5, "validity": 1,
      "visible": true, "extra": 1},
    "attribute": {"passFrequency": 80, "maximumPower": 300.5},
    "data": {"filters": [{"frequency": 1000, "boost": -3.5, "q": 0.7, "filterType": "PEAKING"}],
      "rmsCompressors": [],
      "scalars": {"VOLUME": -6, "DELAY01": 0.1, "MUTE-1": null, "BIG": 1e22}},
    "comment": "not a key of the record"})");
  // Same guid and a lower revision, 1 against 2.5, so the file is due for replacement.
  folder.Put("upper/tw.json", Preset("TW-12", 1));
  Capture run;
  ASSERT_EQ(Sync(folder.PathOf("lower"), folder.PathOf("upper"), run.log).updated, std::vector<std::string>{"tw.json"});
  EXPECT_EQ(folder.Read("upper/tw.json"), R"({
    "header": {
        "name": "TW-12",
        "guid": 12,
        "family": 3,
        "rev": 2.5,
        "validity": 1,
        "linked": null,
        "visible": true
    },
    "attribute": {
        "passFrequency": 80,
        "maximumPower": 300.5,
        "lowImpedance": 0,
        "highImpedance": 0,
        "speakerType": 0,
        "sensibility": 0,
        "adjustmentFactor": 0
    },
    "data": {
        "filters": [
            {
                "frequency": 1000,
                "boost": -3.5,
                "q": 0.7,
                "polarity": null,
                "filterType": "PEAKING"
            }
        ],
        "rmsCompressors": [],
        "peakCompressors": null,
        "scalars": {
            "BIG": 1e+22,
            "DELAY01": 0.1,
            "MUTE-1": null,
            "VOLUME": -6
        }
    }
})");
}

}  // namespace
}  // namespace presetsync
