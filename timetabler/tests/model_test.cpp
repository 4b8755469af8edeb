// The stories file, the catalogue, and the parameter typing of executions.

#include "src/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "progtest/temp_folder.h"
#include "src/catalogue.h"
#include "src/executor.h"

namespace timetabler {
namespace {

using ::testing::HasSubstr;

// Compares the exact bytes, which fixes the key order and shows that empty lists are written as []
// rather than null or left out. The second story covers a list without tasks and a false flag.
TEST(File, WritesEveryKeyCompactInOrderAndReadsItBack) {
  progtest::TempFolder folder("timetabler_file");
  const Configuration configuration{{Story{"Night", 1, "day", {Task{"id-1", "22:00", {"/micro/power", {}}, {}, true}}, true},
                                     Story{"Empty", 2, "monday", {}, false}}};
  ASSERT_TRUE(Save(configuration, folder.PathOf("timetabler.json")));
  EXPECT_EQ(folder.Read("timetabler.json"),
            R"({"Stories":[{"Name":"Night","Every":1,"What":"day","Tasks":[{"Id":"id-1","At":"22:00",)"
            R"("Action":{"Address":"/micro/power","Parameters":[]},"Hosts":[],"Enabled":true}],"Enabled":true},)"
            R"({"Name":"Empty","Every":2,"What":"monday","Tasks":[],"Enabled":false}]})");
  // Reading back must give an equal value, so a field lost on either side fails here.
  EXPECT_EQ(LoadConfiguration(folder.PathOf("timetabler.json")).value(), configuration);
}

TEST(File, ReadsWhatOtherWritersWrite) {
  progtest::TempFolder folder("timetabler_read");
  struct Case {
    const char* text;
    std::size_t stories;
  };
  // In turn: a null list, a missing list, lower-case keys with null and absent members, and an
  // unknown key beside a null task list. Each must load without an error.
  for (const Case& c : std::vector<Case>{
           {R"({"Stories": null})", 0},
           {"{}", 0},
           {R"({"stories": [{"name": "A", "every": 1, "what": "day", "tasks": [{"id": "x", "action": {"address": "/a", "parameters": null}, "hosts": null}]}]})", 1},
           {R"({"Stories": [{"Name": "B", "Unknown": 5, "Tasks": null}]})", 1}}) {
    folder.Put("t.json", c.text);
    auto loaded = LoadConfiguration(folder.PathOf("t.json"));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().Text();
    EXPECT_EQ(loaded->Stories.size(), c.stories) << c.text;
  }
  // The count above would not show whether lower-case keys inside a story are matched, so this
  // reads the values themselves.
  folder.Put("t.json", R"({"stories": [{"name": "A", "tasks": [{"id": "x", "action": {"parameters": null}}]}]})");
  auto lower = LoadConfiguration(folder.PathOf("t.json"));
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->Stories[0].Name, "A");
  EXPECT_TRUE(lower->Stories[0].Tasks[0].Action.Parameters.empty());
  // Text for a number, an object for a list, cut-off JSON, and 5000000000, which exceeds the
  // 32-bit limit of 2147483647 and must be refused rather than wrapped.
  for (const char* bad : {R"({"Stories": [{"Every": "1"}]})", R"({"Stories": {}})", "{", R"({"Stories": [{"Every": 5000000000}]})"}) {
    folder.Put("t.json", bad);
    EXPECT_FALSE(LoadConfiguration(folder.PathOf("t.json"))) << bad;
  }
}

TEST(File, ABrokenFileIsKeptAsideAndTheServiceStartsEmpty) {
  progtest::TempFolder folder("timetabler_corrupt");
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  // One field of the wrong type is enough to reject the whole file; story A is not partly loaded.
  folder.Put("timetabler.json", R"({"Stories": [{"Name": "A", "Every": "x"}]})");
  EXPECT_TRUE(LoadAtStart(folder.PathOf("timetabler.json"), log).Stories.empty());
  // The file is moved, not copied: its old name is free for the next save, and the content
  // survives unchanged under the new one.
  EXPECT_FALSE(folder.Has("timetabler.json"));
  EXPECT_EQ(folder.Read("timetabler.json.corrupt"), R"({"Stories": [{"Name": "A", "Every": "x"}]})");
  // A missing file is no error worth keeping aside.
  EXPECT_TRUE(LoadAtStart(folder.PathOf("timetabler.json"), log).Stories.empty());
  // Loading must not create the file either.
  EXPECT_FALSE(folder.Has("timetabler.json"));
}

TEST(Catalogue, NineEntriesInOrder) {
  auto actions = DefaultActions();
  ASSERT_TRUE(actions) << actions.error().Text();
  // Asserted, not just expected, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(actions->size(), 9u);
  const std::vector<std::string> names = {"Standby ON", "Standby OFF", "Mute all output channels", "Unmute all output channels",
                                          "Recall preset", "Change player mode", "Player command: PLAY",
                                          "Player command: STOP", "Change player volume"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*actions)[i].Name, names[i]);
  // These entries carry no preset parameters, so the loop expects empty lists.
  for (std::size_t i : {4u, 5u, 7u, 8u}) EXPECT_TRUE((*actions)[i].Action.Parameters.empty()) << i;
  // The trademark sign checks that text outside ASCII comes through intact.
  EXPECT_EQ((*actions)[5].DynamicLabel, "Mode (0=USB, 1=Bluetooth, 2=Radio, 4=Dante Ready\u2122)");
  EXPECT_EQ((*actions)[5].DynamicType, "number");
  EXPECT_EQ((*actions)[2].Action.Address, "/dsp/OUTPUT/*/MUTE01/ON_OFF");
  EXPECT_EQ((*actions)[2].Action.Parameters, std::vector<std::string>{"1"});
}

// Integer is tried first, then float, then the text itself. The variant's comparison includes the
// type held, so an integer 42 would not equal a float 42.
TEST(Parameters, TakeTheFirstTypeThatFits) {
  struct Case {
    const char* text;
    OscArgument expected;
  };
  // The edges: 007 is decimal 7; 0x1p3 is 1 times 2 to the 3rd, so 8, while 0x10 has no exponent
  // and stays text; 1e39 is beyond the largest float, about 3.4e38, and stays text; a leading
  // space is not trimmed.
  for (const Case& c : std::vector<Case>{{"42", std::int32_t{42}},
                                         {"-7", std::int32_t{-7}},
                                         {"+3", std::int32_t{3}},
                                         {"2024", std::int32_t{2024}},
                                         {"007", std::int32_t{7}},
                                         {"1.5", 1.5f},
                                         {"1e3", 1000.0f},
                                         {"5000000000", 5e9f},
                                         {"0x1p3", 8.0f},
                                         {"-Infinity", -INFINITY},
                                         {"0x10", std::string("0x10")},
                                         {"on", std::string("on")},
                                         {"", std::string("")},
                                         {" 5", std::string(" 5")},
                                         {"1e39", std::string("1e39")},
                                         {"nan(1)", std::string("nan(1)")}}) {
    EXPECT_EQ(TypedParameter(c.text), c.expected) << c.text;
  }
  // Kept out of the table because NaN never equals itself.
  const auto nan = TypedParameter("NaN");
  ASSERT_TRUE(std::holds_alternative<float>(nan));
  EXPECT_TRUE(std::isnan(std::get<float>(nan)));
}

TEST(TaskIds, AreVersionFourUuidsInLowerCase) {
  const std::string id = NewTaskId().value();
  ASSERT_EQ(id.size(), 36u);
  // Position 14 holds the version digit.
  EXPECT_EQ(id[14], '4');
  // The roles are reversed: the allowed variant digits are the text searched, and the identifier's
  // digit at position 19 is what must occur in it.
  EXPECT_THAT(std::string("89ab"), HasSubstr(std::string(1, id[19])));
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  // A second call must give a different identifier.
  EXPECT_NE(NewTaskId().value(), id);
}

}  // namespace
}  // namespace timetabler
