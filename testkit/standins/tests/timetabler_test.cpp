#include "standins/timetabler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "call.h"
#include "fakegrpc/matchers.h"
#include "timetabler.grpc.pb.h"

namespace {

using namespace timetablerproto;
using fakegrpc::EqualsProto;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using Stub = TimetablerService::Stub;

// Builds a request valid enough to be accepted; tests vary the name and the "what" value and
// override other fields as needed.
AddStoryMessage NewStory(std::string name, std::string what = "day") {
  AddStoryMessage story;
  story.set_name(std::move(name));
  story.set_every(1);
  story.set_what(std::move(what));
  story.set_enabled(true);
  return story;
}

AddTaskMessage NewTask(std::string story, std::string at) {
  AddTaskMessage task;
  task.set_story(std::move(story));
  task.set_at(std::move(at));
  task.mutable_action()->set_address("/micro/power");
  task.mutable_action()->add_parameters("0");
  task.add_hosts("amp-1.local");
  task.set_enabled(true);
  return task;
}

// The 36-character lower-case form of a version-4 UUID of the RFC 4122 variant.
bool IsUuidV4(std::string_view id) {
  // The length check comes first because the code below reads fixed positions up to index 23.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    // Rejects both mistakes at once: a missing dash at one of the four positions, and a dash
    // anywhere else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
  // the variant's top bits 10 leave just 8, 9, a and b as possible digits.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

class TimetablerTest : public testing::Test {
 protected:
  Stories List() { return Call(*stub_, &Stub::List).reply; }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Kept in a local because looping over a field of the temporary reply could leave the loop
    // with a destroyed message.
    const Stories stories = List();
    for (const auto& story : stories.stories()) names.push_back(story.name());
    return names;
  }

  standins::Timetabler timetabler_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<TimetablerService>(timetabler_.Address());
};

TEST_F(TimetablerTest, StoriesAndTasksAreKeptAsSet) {
  EXPECT_EQ(List().stories_size(), 0);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddStory, NewStory("Night")).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddTask, NewTask("Night", "22:00")).status));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddTask, NewTask("Night", "23:00")).status));

  const Stories stories = List();
  ASSERT_EQ(stories.stories_size(), 1);
  ASSERT_EQ(stories.stories(0).tasks_size(), 2);
  const Task first = stories.stories(0).tasks(0);
  EXPECT_TRUE(IsUuidV4(first.id())) << first.id();
  EXPECT_NE(first.id(), stories.stories(0).tasks(1).id());
  // The id differs from run to run, so it is spliced into the expected text; the other fields must
  // come back exactly as NewTask set them.
  EXPECT_EQ(first.ShortDebugString(), "Id: \"" + first.id() +
                                          R"(" At: "22:00" Action { Address: "/micro/power" Parameters: "0" } Hosts: "amp-1.local" Enabled: true)");

  // Hosts, the parameters and the enabled flag are left unset on purpose. The stored task must
  // equal this message, which shows that an edit replaces the task instead of merging into it.
  Task edited;
  edited.set_id(first.id());
  edited.set_at("21:30");
  edited.mutable_action()->set_address("/player/stop");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::EditTask, edited).status));
  EXPECT_THAT(List().stories(0).tasks(0), EqualsProto(edited));

  // A story edit behaves differently from a task edit: it changes the story's own fields and keeps
  // the two tasks already in it.
  AddStoryMessage story = NewStory("Night", "monday");
  story.set_enabled(false);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::EditStory, story).status));
  EXPECT_EQ(List().stories(0).what(), "monday");
  EXPECT_FALSE(List().stories(0).enabled());
  EXPECT_EQ(List().stories(0).tasks_size(), 2);
}

TEST_F(TimetablerTest, RefusalsChangeNothing) {
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddStory, NewStory("Night")).status));
  const Stories before = List();
  // Neither the story nor a task id is given correctly here, and the expected text names the
  // story, so the story is looked up before the task.
  TaskSelector in_missing_story;
  in_missing_story.set_story("Day");
  TaskSelector missing_task;
  missing_task.set_story("Night");
  missing_task.set_id("x");
  Task unknown;
  unknown.set_id("x");
  String day;
  day.set_value("Day");
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::AddStory, NewStory("Night")).status, "a story with name Night already exists"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::AddTask, NewTask("Day", "1:00")).status, "story Day not found"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::EditStory, NewStory("Day")).status, "story named Day not found"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::EditTask, unknown).status, "task with id x not found"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::RemoveStory, day).status, "story named Day not found"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::RemoveTask, in_missing_story).status, "story named Day not found"));
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::RemoveTask, missing_task).status, "task with id x not found"));
  // Comparing the full list catches a refused call that altered something before it failed.
  EXPECT_THAT(List(), EqualsProto(before));
}

TEST_F(TimetablerTest, RemovalMovesTheLastIntoThePlace) {
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddStory, NewStory(name)).status));
  String a;
  a.set_value("A");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::RemoveStory, a).status));
  // Order is not preserved: removing index 0 of A, B, C puts C in the gap and gives C, B, not B,
  // C.
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "B"}));
}

TEST_F(TimetablerTest, ImportReplacesEveryStoryAndClearEmpties) {
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::AddStory, NewStory("Old")).status));
  Stories imported;
  Story* story = imported.add_stories();
  story->set_name("New");
  // Two tasks with the same id show that an import is stored as given, with no new ids and no
  // check for duplicates.
  story->add_tasks()->set_id("same");
  story->add_tasks()->set_id("same");
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Import, imported).status));
  EXPECT_THAT(List(), EqualsProto(imported));
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::Clear).status));
  EXPECT_EQ(List().stories_size(), 0);

  const DefaultActionsMessage actions = Call(*stub_, &Stub::DefaultActions).reply;
  ASSERT_EQ(actions.actions_size(), 3);
  EXPECT_EQ(actions.actions(1).name(), "Recall preset");
  EXPECT_EQ(actions.actions(1).parameters_size(), 0);
}

}  // namespace
