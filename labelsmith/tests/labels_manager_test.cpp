// The labels model: validated renames with their error texts, linked channels, media renumbering,
// the saves and the exact text of labels.json.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "confsections/section_file.h"
#include "progtest/temp_folder.h"
#include "src/labels_manager.h"

namespace labelsmith {
namespace {

using confsections::Label;
using confsections::LabelsConfiguration;
using confsections::Matrix;
using ::testing::ElementsAre;

// Builds a label with exactly one name. By default it is writable, unlinked and no media channel,
// so a test spells out just the fields it is about.
Label Named(std::string name, bool writable = true, std::vector<std::string> linked = {}, bool media = false) {
  return {.Writable = writable, .Labels = {std::move(name)}, .Linked = std::move(linked), .Media = media};
}

// The first entry is the name that a rename replaces. The placeholder covers an empty list, on
// which front() would be undefined.
std::string CurrentName(const Label& label) { return label.Labels.empty() ? "<none>" : label.Labels.front(); }

// Gives each test its own folder and a model whose save function is replaced by one that counts
// calls and can be made to fail. That function captures the fixture, so a loaded model must not
// outlive it; the tests keep theirs in local variables.
class ModelTest : public ::testing::Test {
 protected:
  // Writes `labels` as the labels file and loads a model over it, counting its saves.
  std::unique_ptr<LabelsManager> Load(const LabelsConfiguration& labels) {
    // Written directly rather than through the model, so preparing the file does not add to
    // saves_.
    basekit::Write(folder_.PathOf("labels.json"), confsections::SectionText(labels).value());
    auto manager = std::make_unique<LabelsManager>(
        LabelsPaths{.labels = folder_.PathOf("labels.json"), .dsp = folder_.PathOf("dsp.json"),
                    .defaults = folder_.PathOf("defaults")},
        log_, [this](const std::string& path, std::string_view text) -> basekit::Result<void> {
          // Counted before the failure check, so saves_ is the number of attempts, not of
          // successes.
          ++saves_;
          if (fail_saves_) return basekit::Fail("write " + path + ": no space left on device");
          return basekit::Write(path, text);
        });
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a pointer.
    EXPECT_TRUE(manager->Unmarshal());
    return manager;
  }

  // Parses the file afresh on each call, so a check against it sees what was really saved and not
  // what the model holds in memory.
  LabelsConfiguration OnDisk() const {
    return confsections::ParseSection<LabelsConfiguration>(folder_.Read("labels.json")).value();
  }

  progtest::TempFolder folder_;
  // The sink drops the log lines, which keeps the test output quiet.
  basekit::Logger log_{basekit::LogStyle::kLeveled, [](std::string_view) {}};
  int saves_ = 0;
  bool fail_saves_ = false;
};

// Covers the length limit on both sides, the order of the checks, and selectors that match no
// writable label. Matrix names and directions are compared exactly, including their case.
TEST_F(ModelTest, RenameRulesAndTheirErrors) {
  const std::string two_byte = "\xc3\xa9";  // é, two bytes of UTF-8
  std::string thirty_two_e, thirty_three_e;
  // 32 characters of two bytes make 64 bytes, the longest name accepted; one more makes 66. The
  // limit therefore counts bytes, although the error text speaks of chars.
  for (int i = 0; i < 32; ++i) thirty_two_e += two_byte;
  thirty_three_e = thirty_two_e + two_byte;

  struct Case {
    std::string what;
    LabelSelector selector;
    std::string name;
    std::string error;  // empty: the rename succeeds
  };
  const Case cases[] = {
      {"64 bytes", {"MATRIX", "out", 0}, std::string(64, 'n'), ""},
      {"32 two-byte characters", {"MATRIX", "out", 0}, thirty_two_e, ""},
      {"65 bytes", {"MATRIX", "out", 0}, std::string(65, 'n'), "label name is too long (more than 64 chars)"},
      {"33 two-byte characters", {"MATRIX", "out", 0}, thirty_three_e, "label name is too long (more than 64 chars)"},
      {"too long wins over an unknown channel", {"NOPE", "in", 0}, std::string(65, 'n'),
       "label name is too long (more than 64 chars)"},
      {"empty name", {"MATRIX", "out", 0}, "", "label name cannot be empty"},
      {"unknown matrix", {"NOPE", "out", 0}, "x", "not found or not writable"},
      {"matrix key in another case", {"matrix", "out", 0}, "x", "not found or not writable"},
      {"direction IN", {"MATRIX", "IN", 0}, "x", "not found or not writable"},
      {"direction Out", {"MATRIX", "Out", 0}, "x", "not found or not writable"},
      {"negative channel", {"MATRIX", "out", -1}, "x", "not found or not writable"},
      {"channel past the end", {"MATRIX", "out", 2}, "x", "not found or not writable"},
      {"not writable", {"MATRIX", "out", 1}, "x", "not found or not writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter belongs to the fixture, which all cases of the loop share, so it is reset before
    // each one.
    saves_ = 0;
    // A fresh model per case keeps a successful rename from leaking into the next case. Out 0 is
    // writable and Out 1 is not; there is no channel 2.
    auto model = Load({{"MATRIX", {.Out = {Named("Out 1"), Named("Out 2", /*writable=*/false)}}}});
    auto renamed = model->UpdateLabel(c.selector, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(renamed) << renamed.error().Text();
      EXPECT_EQ(CurrentName(model->GetLabel(c.selector).value()), c.name);
      EXPECT_EQ(CurrentName(OnDisk()["MATRIX"].Out[0]), c.name);
      EXPECT_EQ(saves_, 1);
    } else {
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error().Text(), c.error);
      EXPECT_EQ(saves_, 0);
      // Compares the whole label, so a refused rename may not have touched the other fields
      // either.
      EXPECT_EQ(model->GetMatrix("MATRIX").value().Out[0], Named("Out 1"));
    }
  }
}

// A rename replaces only the first name and leaves the aliases behind it in place. With an empty
// list there is nothing to replace, so the new name becomes the first entry.
TEST_F(ModelTest, RenameKeepsFurtherNamesAndNamesAnUnnamedChannel) {
  auto model = Load({{"M", {.In = {{.Writable = true, .Labels = {"old", "alias", "third"}},
                                   {.Writable = true, .Labels = {}}}}}});
  ASSERT_TRUE(model->UpdateLabel({"M", "in", 0}, "new"));
  ASSERT_TRUE(model->UpdateLabel({"M", "in", 1}, "first"));
  EXPECT_THAT(OnDisk()["M"].In[0].Labels, ElementsAre("new", "alias", "third"));
  EXPECT_THAT(OnDisk()["M"].In[1].Labels, ElementsAre("first"));
}

// Renames INPATCH out 0 under different links and checks the error, the number of saves and the
// resulting names together. A malformed link is ignored and the rename succeeds; a well-formed
// link to a channel that cannot be renamed returns an error.
TEST_F(ModelTest, LinkedRenames) {
  struct Case {
    std::string what;
    std::vector<std::string> link;  // the link of INPATCH out 0, the channel renamed
    std::string error;              // of the rename
    // One save for the channel itself and one more when the linked channel is renamed too. A link
    // that fails leaves the count at 1: the first rename is already on disk and is not undone,
    // although the call reports an error.
    int saves;
    std::vector<std::string> after;  // INPATCH out 0, MATRIX in 0, MATRIX in 1 (not writable), MATRIX in 2
  };
  const Case cases[] = {
      {"linked to a writable channel", {"MATRIX", "in", "0"}, "", 2, {"new", "new", "m1", "m2"}},
      {"elements after the third are ignored", {"MATRIX", "in", "0", "extra"}, "", 2, {"new", "new", "m1", "m2"}},
      {"a sign before the number", {"MATRIX", "in", "+2"}, "", 2, {"new", "m0", "m1", "new"}},
      {"linked to itself: saved twice", {"INPATCH", "out", "0"}, "", 2, {"new", "m0", "m1", "m2"}},
      {"not linked", {}, "", 1, {"new", "m0", "m1", "m2"}},
      {"a link of two elements is malformed", {"MATRIX", "in"}, "", 1, {"new", "m0", "m1", "m2"}},
      {"a channel that is not a number", {"MATRIX", "in", "x"}, "", 1, {"new", "m0", "m1", "m2"}},
      {"linked to a channel that is not writable", {"MATRIX", "in", "1"}, "not found or not writable", 1,
       {"new", "m0", "m1", "m2"}},
      {"linked to an unknown matrix", {"NOPE", "in", "0"}, "not found or not writable", 1, {"new", "m0", "m1", "m2"}},
      {"linked with a direction in capitals", {"MATRIX", "IN", "0"}, "not found or not writable", 1,
       {"new", "m0", "m1", "m2"}},
      {"linked past the end", {"MATRIX", "in", "3"}, "not found or not writable", 1, {"new", "m0", "m1", "m2"}},
      {"linked to a negative channel", {"MATRIX", "in", "-1"}, "not found or not writable", 1,
       {"new", "m0", "m1", "m2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saves_ = 0;
    auto model = Load({
        {"INPATCH", {.Out = {Named("p0", true, c.link)}}},
        // MATRIX in 0 links on to MATRIX in 2: a rename follows one link only, never this second one.
        {"MATRIX", {.In = {Named("m0", true, {"MATRIX", "in", "2"}), Named("m1", false), Named("m2")}}},
    });
    auto renamed = model->UpdateLabel({"INPATCH", "out", 0}, "new");
    // Success is mapped to an empty text, so one comparison serves both kinds of case.
    EXPECT_EQ(renamed ? "" : renamed.error().Text(), c.error);
    EXPECT_EQ(saves_, c.saves);
    // Reads the file rather than the model, which also shows that the second save held both names.
    const LabelsConfiguration disk = OnDisk();
    EXPECT_THAT((std::vector<std::string>{CurrentName(disk.at("INPATCH").Out[0]), CurrentName(disk.at("MATRIX").In[0]),
                                          CurrentName(disk.at("MATRIX").In[1]), CurrentName(disk.at("MATRIX").In[2])}),
                ::testing::ElementsAreArray(c.after));
  }
}

// The name changes in memory before the save and is not rolled back when the save fails. The
// caller sees an error, yet the model already answers with the new name.
TEST_F(ModelTest, AFailedSaveKeepsTheNewNameInMemoryUntilTheNextSave) {
  auto model = Load({{"M", {.In = {Named("a"), Named("b")}}}});
  fail_saves_ = true;
  auto renamed = model->UpdateLabel({"M", "in", 0}, "new a");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().Text(), "write " + folder_.PathOf("labels.json") + ": no space left on device");
  EXPECT_EQ(CurrentName(model->GetLabel({"M", "in", 0}).value()), "new a");
  // The file still has the old name because the failing save function never reached
  // basekit::Write.
  EXPECT_EQ(CurrentName(OnDisk()["M"].In[0]), "a");

  fail_saves_ = false;
  // Renaming another channel is enough to store "new a" as well, since a save writes the whole
  // configuration.
  ASSERT_TRUE(model->UpdateLabel({"M", "in", 1}, "new b"));
  EXPECT_EQ(CurrentName(OnDisk()["M"].In[0]), "new a");
  EXPECT_EQ(CurrentName(OnDisk()["M"].In[1]), "new b");
}

// Numbers start at 1 for each direction of each matrix and count media channels only: A in 0, 2
// and 3 become radio-1, radio-2 and radio-3, while A out 1 starts again at radio-1.
TEST_F(ModelTest, MediaChannelsAreNumberedAfterTheModePerMatrixAndDirection) {
  auto model = Load({
      {"A",
       {.In = {Named("a0", true, {}, true), Named("a1"), Named("a2", true, {}, true), Named("a3", true, {}, true)},
        .Out = {Named("o0"), Named("o1", true, {"B", "in", "1"}, true)}}},
      // The first media input is not writable: it keeps its name but still takes number 1.
      {"B", {.In = {Named("b0", false, {}, true), Named("b1"), Named("b2", true, {}, true)}}},
  });
  model->RenameMediaLabels("radio");
  const LabelsConfiguration want = {
      {"A",
       {.In = {Named("radio-1", true, {}, true), Named("a1"), Named("radio-2", true, {}, true),
               Named("radio-3", true, {}, true)},
        .Out = {Named("o0"), Named("radio-1", true, {"B", "in", "1"}, true)}}},
      // B in 1 is no media channel: it took its name through the link of A out 1.
      {"B", {.In = {Named("b0", false, {}, true), Named("radio-1"), Named("radio-2", true, {}, true)}}},
  };
  // Comparing the full configuration also proves that the channels without the media flag kept
  // their names, apart from the linked one.
  EXPECT_EQ(model->GetAll(), want);
  EXPECT_EQ(OnDisk(), want);
}

// RenameMediaLabels returns nothing, so a refused name can be noticed only by the channel keeping
// its old one.
TEST_F(ModelTest, MediaRenamesThatFailAreDropped) {
  auto model = Load({{"M", {.In = {Named("m0", true, {}, true), Named("m1", true, {}, true)}}}});
  model->RenameMediaLabels(std::string(63, 'x'));  // "<63 x>-1" is 65 bytes: refused, silently
  EXPECT_EQ(CurrentName(model->GetLabel({"M", "in", 0}).value()), "m0");
  // An empty mode is not refused: the names become "-1" and "-2", which are not empty themselves.
  model->RenameMediaLabels("");
  EXPECT_EQ(CurrentName(model->GetLabel({"M", "in", 1}).value()), "-2");
}

// Lookups return "not found" for an unknown matrix and for an unknown direction alike, without the
// "or not writable" that renames add.
TEST_F(ModelTest, Queries) {
  auto model = Load({{"M", {.In = {Named("in 0"), Named("in 1", false)}, .Out = {Named("out 0")}}}, {"", {}}});
  EXPECT_TRUE(model->HasMatrix("M"));
  EXPECT_FALSE(model->HasMatrix("m"));
  EXPECT_TRUE(model->HasMatrix(""));  // a matrix key may be empty
  EXPECT_TRUE(model->HasLabel({"M", "in", 1}));
  // M has a single output, so channel 1 is one past the end, though the same number exists among
  // the inputs.
  EXPECT_FALSE(model->HasLabel({"M", "out", 1}));
  EXPECT_TRUE(model->HasWritableLabel({"M", "in", 0}));
  // This channel exists, as the check above shows, but is not writable; the two queries differ in
  // just that.
  EXPECT_FALSE(model->HasWritableLabel({"M", "in", 1}));
  EXPECT_EQ(model->GetMatrix("M").value().Out, std::vector<Label>{Named("out 0")});
  EXPECT_EQ(model->GetMatrix("nope").error().Text(), "not found");
  EXPECT_EQ(model->GetLabel({"M", "up", 0}).error().Text(), "not found");
  EXPECT_EQ(model->GetAll().size(), 2u);
}

// Loads a file in a deliberately different form and saves it unchanged in content. The input has Z
// before A, out before in, shuffled fields, no "out" for A and no "media" on A's label, so the
// expected order and the filled-in defaults can come only from the writer.
TEST_F(ModelTest, MarshalWritesTheFixedForm) {
  // Starts from an empty configuration; the text put into the file below replaces it at the next
  // Unmarshal.
  auto model = Load({});
  const std::string text =
      R"({"Z":{"out":[{"media":true,"linked":[],"labels":["Player"],"writable":true}],"in":[]},)"
      R"("A":{"in":[{"writable":false,"labels":["L&R <1>","second"],"linked":["Z","out","0"]}]}})";
  folder_.Put("labels.json", text);
  ASSERT_TRUE(model->Unmarshal());
  ASSERT_TRUE(model->Marshal());
  // Matrices in ascending order; in before out; writable, labels, linked, media; two spaces; an
  // absent list as []; < > & escaped; no line end after the closing brace.
  EXPECT_EQ(folder_.Read("labels.json"),
            "{\n"
            "  \"A\": {\n"
            "    \"in\": [\n"
            "      {\n"
            "        \"writable\": false,\n"
            "        \"labels\": [\n"
            "          \"L\\u0026R \\u003c1\\u003e\",\n"
            "          \"second\"\n"
            "        ],\n"
            "        \"linked\": [\n"
            "          \"Z\",\n"
            "          \"out\",\n"
            "          \"0\"\n"
            "        ],\n"
            "        \"media\": false\n"
            "      }\n"
            "    ],\n"
            "    \"out\": []\n"
            "  },\n"
            "  \"Z\": {\n"
            "    \"in\": [],\n"
            "    \"out\": [\n"
            "      {\n"
            "        \"writable\": true,\n"
            "        \"labels\": [\n"
            "          \"Player\"\n"
            "        ],\n"
            "        \"linked\": [],\n"
            "        \"media\": true\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

// A load that fails, whether on syntax or on a field's type, must leave the model as it was, so
// that a damaged file does not wipe labels in use.
TEST_F(ModelTest, UnmarshalReplacesTheMatricesOnlyOnSuccess) {
  auto model = Load({{"M", {.In = {Named("kept")}}}});
  struct Case {
    std::string what;
    std::string text;
    // Only the start is compared, which leaves the rest of the message free.
    std::string error_start;
  };
  const Case cases[] = {
      {"not JSON", "{", "json: parse error"},
      {"writable as a text", R"({"M":{"in":[{"writable":"yes","labels":[],"linked":[]}],"out":[]}})",
       "json: cannot unmarshal string into field writable of type bool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.Put("labels.json", c.text);
    auto loaded = model->Unmarshal();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().Text().starts_with(c.error_start)) << loaded.error().Text();
    // Asked of the model, because the file now holds the broken text.
    EXPECT_EQ(CurrentName(model->GetLabel({"M", "in", 0}).value()), "kept");
  }
  // Keys are matched exactly, else without regard to case; an absent "media" is false.
  folder_.Put("labels.json", R"({"N":{"IN":[{"Writable":true,"LABELS":["x"],"linked":[]}]}})");
  ASSERT_TRUE(model->Unmarshal());
  // M is gone: a successful load replaces the whole set of matrices and does not merge into it.
  EXPECT_EQ(model->GetAll(), (LabelsConfiguration{{"N", {.In = {Named("x")}}}}));
}

// Renames from several tasks at once are serialised with their saves: each leaves the file whole and
// holding every rename that finished before it.
TEST_F(ModelTest, ConcurrentRenamesAllReachTheFile) {
  // Tasks 0 to 2 rename inputs 1 to 3, and task 3 renumbers the media inputs 0 and 1. Input 1 is
  // thus written by two tasks.
  auto model = Load({{"M", {.In = {Named("a", true, {}, true), Named("b", true, {}, true), Named("c"), Named("d")}}}});
  {
    // The jthreads join at the end of this block, so all renames are finished before the file is
    // read.
    std::vector<std::jthread> tasks;
    for (int t = 0; t < 4; ++t) {
      // t is captured by value because the loop changes it while the tasks run; the model is
      // shared by reference.
      tasks.emplace_back([&, t] {
        for (int i = 0; i < 8; ++i) {
          if (t == 3) {
            model->RenameMediaLabels("mode" + std::to_string(i));
          } else {
            EXPECT_TRUE(model->UpdateLabel({"M", "in", t + 1}, "t" + std::to_string(t) + "-" + std::to_string(i)));
          }
        }
      });
    }
  }
  const LabelsConfiguration disk = OnDisk();
  // Equality shows that the last save held the final state and that no older snapshot overwrote a
  // newer one.
  EXPECT_EQ(disk, model->GetAll());
  // Inputs 0, 2 and 3 have one writing task each, so their last names are certain: round 7 gives
  // mode7-1, t1-7 and t2-7. Input 1 ends as t0-7 or mode7-2 depending on timing, so it is not
  // checked by name.
  EXPECT_EQ(CurrentName(disk.at("M").In[0]), "mode7-1");
  EXPECT_EQ(CurrentName(disk.at("M").In[2]), "t1-7");
  EXPECT_EQ(CurrentName(disk.at("M").In[3]), "t2-7");
}

}  // namespace
}  // namespace labelsmith
