// The shape check of labels.json, the text of a top-level key, and the start-up recovery from the
// default label set of the DSP project.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "progtest/temp_folder.h"
#include "src/json_reading.h"
#include "src/labels_manager.h"
#include "src/recovery.h"

namespace labelsmith {
namespace {

using confsections::LabelsConfiguration;

// Has the three keys a label needs to pass the shape check; media is optional.
constexpr const char* kLabel = R"({"writable":true,"labels":["x"],"linked":[]})";

// Joins raw JSON text without escaping, so an argument may be one label, several with commas, or
// nothing: MatrixOf(kLabel, "") gives one input and an empty "out".
std::string MatrixOf(const std::string& in, const std::string& out) {
  return R"({"in":[)" + in + R"(],"out":[)" + out + "]}";
}

TEST(ShapeTest, ValidateLabelsSchema) {
  struct Case {
    std::string what;
    std::string text;
    bool ok;
  };
  const std::string good = MatrixOf(kLabel, "");
  // The check covers keys and containers, not the type of writable, which may be "x"; labels and
  // linked must be arrays. Text passes with at least one matrix, in an object or in an array, and
  // with nothing after the JSON value.
  const Case cases[] = {
      {"one matrix", R"({"M":)" + good + "}", true},
      {"two matrices, empty lists", R"({"A":{"in":[],"out":[]},"B":)" + good + "}", true},
      {"writable of any type, media not needed", R"({"M":{"in":[{"writable":"x","labels":[],"linked":[]}],"out":[]}})",
       true},
      {"extra keys", R"({"M":{"in":[],"out":[],"gain":1}})", true},
      {"an array of matrices", "[" + good + "]", true},
      {"empty text", "", false},
      {"blanks only", "  \n", false},
      {"not JSON", "{\"M\":", false},
      {"trailing text", R"({"M":)" + good + "} x", false},
      {"empty object", "{}", false},
      {"empty array", "[]", false},
      {"a lone scalar", "12", false},
      {"a lone string", "\"labels\"", false},
      {"matrix without out", R"({"M":{"in":[]}})", false},
      {"matrix without in", R"({"M":{"out":[]}})", false},
      {"in is an object", R"({"M":{"in":{},"out":[]}})", false},
      {"out is a string", R"({"M":{"in":[],"out":"[]"}})", false},
      {"keys in capitals", R"({"M":{"IN":[],"OUT":[]}})", false},
      {"matrix is a list", R"({"M":[]})", false},
      {"the second matrix is wrong", R"({"A":)" + good + R"(,"B":{"in":[]}})", false},
      {"label without writable", R"({"M":{"in":[{"labels":[],"linked":[]}],"out":[]}})", false},
      {"label without labels", R"({"M":{"in":[],"out":[{"writable":true,"linked":[]}]}})", false},
      {"label without linked", R"({"M":{"in":[{"writable":true,"labels":[]}],"out":[]}})", false},
      {"labels is a string", R"({"M":{"in":[{"writable":true,"labels":"x","linked":[]}],"out":[]}})", false},
      {"linked is null", R"({"M":{"in":[{"writable":true,"labels":[],"linked":null}],"out":[]}})", false},
      {"a label that is a number", R"({"M":{"in":[1],"out":[]}})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateLabelsSchema(c.text), c.ok) << c.what << ": " << c.text;
}

TEST(TopLevelKeyTest, TextOfTheValue) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // A null gives "" while a missing key gives nullopt, so callers can tell the two apart. Numbers
  // and arrays come back as their JSON text, and text cut short gives nullopt even when the key
  // was already readable.
  const Case cases[] = {
      {R"({"onboard-file-name":"abc"})", "abc"},
      {R"({"onboard-file-name":""})", ""},
      {R"({"onboard-file-name":null})", ""},
      {R"({"onboard-file-name":12})", "12"},
      {R"({"onboard-file-name":true})", "true"},
      {R"({"onboard-file-name":["a"]})", R"(["a"])"},
      {R"({"other":"abc"})", std::nullopt},
      {R"({"Onboard-File-Name":"abc"})", std::nullopt},  // exact keys only
      {R"({"x":{"onboard-file-name":"abc"}})", std::nullopt},  // top level only
      {R"(["onboard-file-name"])", std::nullopt},
      {R"({"onboard-file-name":"abc")", std::nullopt},  // not whole
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TopLevelKeyText(c.text, "onboard-file-name"), c.want) << c.text;
}

TEST(DefaultSetPathTest, JoinedAndCleaned) {
  struct Case {
    std::string project;
    std::string want;
  };
  // The project is appended to the folder before cleaning, so "/abc" stays inside it;
  // std::filesystem's operator/ would let an absolute path replace the folder. "../abc" does lead
  // one level up, and an empty name gives ".json".
  const Case cases[] = {
      {"abc", "/lower/etc/vantrel/labels/abc.json"},
      {"./abc", "/lower/etc/vantrel/labels/abc.json"},
      {"sub/../abc", "/lower/etc/vantrel/labels/abc.json"},
      {"/abc", "/lower/etc/vantrel/labels/abc.json"},
      {"", "/lower/etc/vantrel/labels/.json"},
      {"../abc", "/lower/etc/vantrel/abc.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultSetPath(kDefaultSetsFolder, c.project), c.want) << c.project;
}

// The labels file, dsp.json and the folder of default sets in a temporary folder; the log captured.
class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest()
      : log_(basekit::LogStyle::kLeveled, [this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line.substr(line.find('[')));  // without the date and time
        }) {}

  // Names the three places without creating them: a test puts just the files its case needs.
  LabelsPaths Paths() const {
    return {.labels = folder_.PathOf("conf/labels.json"), .dsp = folder_.PathOf("conf/dsp.json"),
            .defaults = folder_.PathOf("lower/labels")};
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  progtest::TempFolder folder_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  // Declared after the mutex and the lines its callback uses, so it is destroyed before them.
  basekit::Logger log_;
};

// The matrix name tells the source: "DEFAULT" comes from the default set, "STORED" from the labels
// file.
const std::string kDefaultSet = R"({"DEFAULT":)" + MatrixOf(R"({"writable":true,"labels":["In 1"],"linked":[]})", "") + "}";
const std::string kStored = R"({"STORED":)" + MatrixOf(kLabel, kLabel) + "}";

TEST_F(RecoveryTest, MissingOrMisshapenFilesAreRestoredFromTheDefaultSet) {
  struct Case {
    std::string what;
    std::optional<std::string> labels;  // nothing: no file
    std::string check_error;
    bool kept_aside;
  };
  const std::string path = Paths().labels;
  // A file with content is kept aside before it is replaced; a missing or empty one leaves nothing
  // worth keeping, so no .corrupt file is made. The check error is the same text for each
  // misshapen file, whatever is wrong with it.
  const Case cases[] = {
      {"missing", std::nullopt, "cannot find label file " + path, false},
      {"empty", "", "labels file schema not matching", false},
      {"malformed", "{\"STORED\": {\"in\": [", "labels file schema not matching", true},
      {"an empty object", "{}", "labels file schema not matching", true},
      {"wrong shape", R"({"STORED":{"in":[{"labels":["x"]}],"out":[]}})", "labels file schema not matching", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the labels.json and .corrupt of the case before, which would otherwise decide this
    // one.
    std::filesystem::remove_all(folder_.PathOf("conf"));
    folder_.Put("conf/dsp.json", "{\n \"programmed\": true,\n \"onboard-file-name\": \"abc\"\n}");
    folder_.Put("lower/labels/abc.json", kDefaultSet);
    if (c.labels) folder_.Put("conf/labels.json", *c.labels);
    lines_.clear();

    // Returns the manager apart from the load result, so the model exists even when loading
    // failed; the failure tests below use it.
    auto [model, loaded] = NewLabelsManager(Paths(), log_);
    ASSERT_TRUE(loaded) << loaded.error().Text();
    EXPECT_EQ(model->GetAll(), confsections::ParseSection<LabelsConfiguration>(kDefaultSet).value());
    EXPECT_EQ(folder_.Read("conf/labels.json"), kDefaultSet);  // copied byte for byte
    std::vector<std::string> want = {"[WARNING] Found missing or incompatible labels file : " + c.check_error + "\n"};
    if (c.kept_aside) want.push_back("[WARNING] Labels file kept aside as " + path + ".corrupt\n");
    want.push_back("[INFO] Labels file fixed successfully\n");
    // Compares the whole log in order, so an extra or missing line fails too.
    EXPECT_EQ(Lines(), want);
    EXPECT_EQ(folder_.Has("conf/labels.json.corrupt"), c.kept_aside);
    if (c.kept_aside) {
      // The kept copy has the refused text unchanged.
      EXPECT_EQ(folder_.Read("conf/labels.json.corrupt"), *c.labels);
    }
  }
}

TEST_F(RecoveryTest, AWellShapedFileIsLoadedAsItIs) {
  folder_.Put("conf/labels.json", kStored);
  auto [model, loaded] = NewLabelsManager(Paths(), log_);  // no dsp.json, no default set: not needed
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_TRUE(model->HasMatrix("STORED"));
  EXPECT_EQ(folder_.Read("conf/labels.json"), kStored);
  // A well-shaped file leaves no log line.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(RecoveryTest, WithoutAUsableDefaultSetNothingIsLoaded) {
  const LabelsPaths paths = Paths();
  struct Case {
    std::string what;
    std::optional<std::string> dsp;
    std::string project_file;  // the default set put in place, "" for none
    std::string error;
    std::string logged;  // the error line before "Cannot fix labels file", "" for none
  };
  // Broken JSON in dsp.json gives the same error as a missing project key. In the last two cases
  // the missing set shows in the returned error but gets no log line of its own.
  const Case cases[] = {
      {"no dsp.json", std::nullopt, "abc.json", "open " + paths.dsp + ": no such file or directory",
       "[ERROR] Cannot read DSP configuration file " + paths.dsp + "\n"},
      {"no project named", R"({"programmed":true})", "abc.json",
       "cannot find DSP project in DSP configuration file " + paths.dsp,
       "[ERROR] Cannot find DSP project in DSP configuration file " + paths.dsp + "\n"},
      {"dsp.json not JSON", R"({"onboard-file-name":"abc")", "abc.json",
       "cannot find DSP project in DSP configuration file " + paths.dsp,
       "[ERROR] Cannot find DSP project in DSP configuration file " + paths.dsp + "\n"},
      {"no such default set", R"({"onboard-file-name":"xyz"})", "abc.json",
       "cannot find labels file " + paths.defaults + "/xyz.json", ""},
      {"a name leading out of the folder", R"({"onboard-file-name":"../secret"})", "../secret.json",
       "cannot find labels file " + folder_.PathOf("lower/secret.json"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_.PathOf("conf"));
    std::filesystem::remove_all(folder_.PathOf("lower"));
    // Parses but has no matrix, so each case enters the recovery.
    folder_.Put("conf/labels.json", "{}");
    if (c.dsp) folder_.Put("conf/dsp.json", *c.dsp);
    // For "../secret.json" this puts a well-formed set at lower/secret.json. The load still has to
    // report it as not found, so this project name does not pick a file outside the folder.
    folder_.Put("lower/labels/" + c.project_file, kDefaultSet);
    lines_.clear();

    auto [model, loaded] = NewLabelsManager(paths, log_);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Text(), c.error);
    EXPECT_TRUE(model->GetAll().empty());
    // The empty model refuses a rename like one with an unknown matrix, even though DEFAULT exists
    // in the set on disk.
    EXPECT_EQ(model->UpdateLabel({"DEFAULT", "in", 0}, "x").error().Text(), "not found or not writable");
    EXPECT_EQ(folder_.Read("conf/labels.json"), "{}");  // left as it was
    // A file with content is kept aside on a restore; here no replacement was found, so the set
    // must be looked up before the old file is touched.
    EXPECT_FALSE(folder_.Has("conf/labels.json.corrupt"));
    std::vector<std::string> want = {"[WARNING] Found missing or incompatible labels file : labels file schema not matching\n"};
    if (!c.logged.empty()) want.push_back(c.logged);
    want.push_back("[ERROR] Cannot fix labels file\n");
    EXPECT_EQ(Lines(), want);
  }
}

TEST_F(RecoveryTest, AWellShapedFileThatDoesNotDecodeIsNeitherRestoredNorLoaded) {
  // "yes" passes the shape check, which ignores the type of writable, and fails when decoded into
  // a bool.
  const std::string text = R"({"M":{"in":[{"writable":"yes","labels":[],"linked":[]}],"out":[]}})";
  folder_.Put("conf/labels.json", text);
  folder_.Put("conf/dsp.json", R"({"onboard-file-name":"abc"})");
  // A usable set is in place, so a restore would succeed if it were tried; the unchanged file
  // shows that a decoding error does not trigger one.
  folder_.Put("lower/labels/abc.json", kDefaultSet);
  auto [model, loaded] = NewLabelsManager(Paths(), log_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "json: cannot unmarshal string into field writable of type bool");
  EXPECT_TRUE(model->GetAll().empty());
  EXPECT_EQ(folder_.Read("conf/labels.json"), text);
}

TEST_F(RecoveryTest, AFolderInPlaceOfTheFileCannotBeReplaced) {
  // A folder does not count as a labels file, so recovery starts, but the copy of the default set
  // cannot take its place.
  std::filesystem::create_directories(folder_.PathOf("conf/labels.json"));
  folder_.Put("conf/dsp.json", R"({"onboard-file-name":"abc"})");
  folder_.Put("lower/labels/abc.json", kDefaultSet);
  auto [model, loaded] = NewLabelsManager(Paths(), log_);
  ASSERT_FALSE(loaded);
  // Compares just the start, leaving the reason after the path open.
  EXPECT_TRUE(loaded.error().Text().starts_with("open " + Paths().labels)) << loaded.error().Text();
  EXPECT_EQ(Lines().front(), "[WARNING] Found missing or incompatible labels file : cannot find label file " +
                                 Paths().labels + "\n");
}

// The default sets shipped with the program pass the shape check, decode, and are already in the
// form the program writes, so the first rename changes nothing but the name.
TEST(ShippedDefaultSetsTest, AreWellFormed) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SOURCE_DIR "/labelsmith/defaults")) {
    SCOPED_TRACE(entry.path().string());
    ++count;
    const std::string text = basekit::ReadFile(entry.path().string()).value();
    EXPECT_TRUE(ValidateLabelsSchema(text));
    auto labels = confsections::ParseSection<LabelsConfiguration>(text);
    // ASSERT stops at the first set that does not decode, since the checks below dereference
    // labels.
    ASSERT_TRUE(labels) << labels.error().Text();
    EXPECT_FALSE(labels->empty());
    // Decoding and writing again must give the same bytes, including layout and key order; a
    // difference would show up in the file at the first rename.
    EXPECT_EQ(confsections::SectionText(*labels).value(), text);
  }
  // Without this an empty folder would skip the loop and pass.
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace labelsmith
