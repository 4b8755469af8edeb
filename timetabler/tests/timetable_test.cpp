// The changes of the server's rpcs over the timetable: checks, order, the file, announcements and
// the jobs.

#include "src/timetable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "basekit/logger.h"
#include "progtest/temp_folder.h"

namespace timetabler {
namespace {

using ::testing::ElementsAre;

// The timetable is declared last because it is built from the folder, clock, logger and counter
// above it. Members are initialised in order of declaration and destroyed in reverse, so those
// outlive it.
class TimetableTest : public ::testing::Test {
 protected:
  TimetableTest()
      : folder("timetabler_timetable"),
        timetable(folder.PathOf("timetabler.json"), {}, clock, [this] { ++announced; }, log) {}

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Story& story : timetable.List().Stories) names.push_back(story.Name);
    return names;
  }
  static Task At(std::string at, std::string id = "") { return Task{std::move(id), std::move(at), {"/a", {"1"}}, {"h"}, true}; }

  progtest::TempFolder folder;
  basekit::ManualClock clock;
  basekit::Logger log{basekit::LogStyle::kLeveled, [](std::string_view) {}};
  int announced = 0;
  Timetable timetable;
};

TEST_F(TimetableTest, ChangesAreCheckedSavedAnnouncedOnceAndRebuilt) {
  ASSERT_TRUE(timetable.AddStory({"Night", 1, "day", {At("9:00")}, true}));
  EXPECT_EQ(timetable.Jobs(), 0u) << "a new story has no tasks and builds no jobs";
  // The name alone decides: different unit, interval and state do not make it another story.
  EXPECT_EQ(timetable.AddStory({"Night", 2, "week", {}, false}).error().Text(), "a story with name Night already exists");
  EXPECT_EQ(announced, 1);
  ASSERT_TRUE(timetable.AddTask("Night", At("22:00")));
  EXPECT_EQ(timetable.Jobs(), 1u);
  EXPECT_EQ(timetable.AddTask("Day", At("22:00")).error().Text(), "story Day not found");
  EXPECT_EQ(timetable.EditStory("Day", 1, "day", true).error().Text(), "story named Day not found");
  // EditTask takes no story name; it finds the task by its id across the timetable.
  EXPECT_EQ(timetable.EditTask(At("1:00", "nope")).error().Text(), "task with id nope not found");
  EXPECT_EQ(timetable.RemoveStory("Day").error().Text(), "story named Day not found");
  EXPECT_EQ(timetable.RemoveTask("Night", "nope").error().Text(), "task with id nope not found");
  // With both the story and the id unknown, the story is reported, so it is looked up first.
  EXPECT_EQ(timetable.RemoveTask("Day", "nope").error().Text(), "story named Day not found");
  // Still one for the story and one for the task: the refused calls announced nothing.
  EXPECT_EQ(announced, 2);
  const std::string id = timetable.List().Stories[0].Tasks[0].Id;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(LoadConfiguration(folder.PathOf("timetabler.json")).value(), timetable.List());

  // A bad unit is saved and announced, and comes back as the result.
  ASSERT_TRUE(timetable.AddStory({"Odd", 1, "fortnight", {}, true}));
  // An error here does not mean the change was dropped. The story itself was accepted with the
  // same unit, as it had no task to schedule yet.
  EXPECT_EQ(timetable.AddTask("Odd", At("1:00")).error().Text(), "unrecognized time unit fortnight");
  EXPECT_EQ(announced, 4);
  EXPECT_EQ(timetable.List().Stories[1].Tasks.size(), 1u);
  EXPECT_EQ(timetable.Jobs(), 1u) << "the good story keeps its job";
  // Correcting the unit rebuilds the jobs, so the task that was stored without one gets its job
  // now.
  ASSERT_TRUE(timetable.EditStory("Odd", 1, "hours", true));
  EXPECT_EQ(timetable.Jobs(), 2u);

  // An edit replaces the whole task under its id; empty hosts and an empty action are accepted.
  Task edited = At("23:15", id);
  edited.Hosts.clear();
  edited.Action = {};
  ASSERT_TRUE(timetable.EditTask(edited));
  EXPECT_EQ(timetable.List().Stories[0].Tasks[0], edited);
  ASSERT_TRUE(timetable.RemoveTask("Night", id));
  EXPECT_EQ(timetable.Jobs(), 1u);
  // Four before, plus EditStory, EditTask and RemoveTask.
  EXPECT_EQ(announced, 7);
  ASSERT_TRUE(timetable.Clear());
  EXPECT_TRUE(timetable.List().Stories.empty());
  EXPECT_EQ(timetable.Jobs(), 0u);
  EXPECT_EQ(announced, 8);
  EXPECT_EQ(folder.Read("timetabler.json"), R"({"Stories":[]})");
}

// Removal does not keep the order: with A, B, C, removing A puts C in the first place and leaves B
// second.
TEST_F(TimetableTest, RemovingMovesTheLastIntoItsPlace) {
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(timetable.AddStory({name, 1, "day", {}, true}));
  ASSERT_TRUE(timetable.RemoveStory("A"));
  EXPECT_THAT(Names(), ElementsAre("C", "B"));
}

// Import takes ids as they come, duplicate or empty, whereas AddTask gave a task without an id one
// of 36 characters. An edit by a shared id reaches just the first match.
TEST_F(TimetableTest, ImportKeepsIdentifiersAndEditTaskChangesTheFirstOfTwins) {
  ASSERT_TRUE(timetable.Import({Story{"S", 1, "day", {At("1:00", "twin"), At("2:00", "twin"), At("3:00", "")}, true}}));
  EXPECT_EQ(timetable.Jobs(), 3u);
  ASSERT_TRUE(timetable.EditTask(At("4:00", "twin")));
  const auto tasks = timetable.List().Stories[0].Tasks;
  EXPECT_EQ(tasks[0].At, "4:00");
  EXPECT_EQ(tasks[1].At, "2:00");
  EXPECT_EQ(tasks[2].Id, "");
  // Import replaces the list rather than adding to it, so an empty one clears the timetable.
  ASSERT_TRUE(timetable.Import({}));
  EXPECT_TRUE(timetable.List().Stories.empty());
}

TEST(TimetableSave, AMissingFolderFailsTheChangeWhichStaysInMemoryUnannounced) {
  basekit::ManualClock clock;
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  int announced = 0;
  Timetable timetable("/nonexistent-folder/timetabler.json", {}, clock, [&] { ++announced; }, log);
  EXPECT_FALSE(timetable.AddStory({"Night", 1, "day", {}, true}));
  // The first attempt failed only in saving, so its story is already in the list and the repeat
  // fails on the name instead.
  EXPECT_EQ(timetable.AddStory({"Night", 1, "day", {}, true}).error().Text(), "a story with name Night already exists");
  EXPECT_EQ(timetable.List().Stories.size(), 1u);
  EXPECT_EQ(announced, 0);
  // The jobs follow the list in memory: a task removed there never runs, though the save failed.
  EXPECT_FALSE(timetable.AddTask("Night", Task{"", "", {"/a", {}}, {"h"}, true}));
  // Changing the unit to seconds makes the job due soon, so that one surviving the removal would
  // show up within the five seconds advanced below.
  EXPECT_FALSE(timetable.EditStory("Night", 1, "second", true));
  EXPECT_EQ(timetable.Jobs(), 1u);
  EXPECT_FALSE(timetable.RemoveStory("Night"));
  EXPECT_EQ(timetable.Jobs(), 0u);
  clock.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(timetable.Tick(clock.Now()).empty());
}

}  // namespace
}  // namespace timetabler
