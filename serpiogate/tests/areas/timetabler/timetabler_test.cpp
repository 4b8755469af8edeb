// The scheduler area's routes against the scheduler's stand-in: request, exact reply, and the calls
// the scheduler received with their requests.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/timetabler/timetabler_controller.h"
#include "fakegrpc/matchers.h"
#include "standins/timetabler.h"
#include "timetabler.pb.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;
using Area = AreaFixture<timetabler::TimetablerController>;

// The stand-in's stories, from their protobuf text form.
timetablerproto::Stories StoriesOf(const std::string& text) {
  // Starts with no stories, and an empty text adds none: a case whose text is "" begins with an
  // empty schedule.
  timetablerproto::Stories stories;
  // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that returns
  // a value. The text is printed to show which constant is malformed.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &stories)) << text;
  return stories;
}

// One story without tasks, for the cases that need only an existing name.
const std::string kNight = R"(Stories { Name: "Night" Every: 1 What: "day" Enabled: true })";
// Each entry leaves out more than the one before: t1 is complete, t2 has no parameters, hosts or
// enabled flag, and t3 has no action either. Monday has neither tasks nor an enabled flag, which
// reads as false.
const std::string kNightWithTasks = R"(
  Stories { Name: "Night" Every: 1 What: "day" Enabled: true
    Tasks { Id: "t1" At: "22:00" Action { Address: "/micro/power" Parameters: "0" } Hosts: "amp-1.local" Hosts: "10.0.0.2" Enabled: true }
    Tasks { Id: "t2" At: "23:00" Action { Address: "/player/stop" } }
    Tasks { Id: "t3" At: "23:30" } }
  Stories { Name: "Monday" Every: 1 What: "monday" })";

// One request against a scheduler with a given starting state. Both the answer to the client and
// the calls that reached the scheduler are fixed exactly.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::string stories;  // what the stand-in holds first
  int status;
  std::string reply;
  // Each entry is a method's name with its request in protobuf text. An empty list states that the
  // request was refused before the scheduler was called.
  std::vector<std::string> calls;
};

// The opening of an error answer; a case adds the scheduler's message and the closing quote and
// brace.
const std::string kUnknown = R"({"status":500,"msg":"rpc error: code = Unknown desc = )";

// There are two kinds of refusal. What the area cannot decode, such as a missing body, a wrong
// type or an import without "Stories", answers 400 and makes no call. What the scheduler refuses,
// such as a name that exists or an unknown id, answers 500 with its message, and the call is
// listed. A missing query is not checked by the area: it goes on as an empty name, hence the two
// spaces in "story named  not found".
TEST(TimetablerAreaTest, RoutesAgainstTheScheduler) {
  // In a listing, missing tasks and hosts are empty lists but missing parameters are null, and a
  // task without an action shows one with an empty address. In the other direction, adding or
  // editing a task without an action sends an empty "Action { }". Hosts keep the order of the
  // body: b, a stays b, a. An import with an empty "Stories" list is accepted, while one without
  // that key is refused, so a mistaken document cannot pass for an empty schedule.
  const Case cases[] = {
      {"no stories", "GET", "/timetabler", "", "", 200, R"({"Stories":[]})", {"List{}"}},
      {"a story without tasks", "GET", "/timetabler", "", kNight, 200,
       R"({"Stories":[{"Name":"Night","Every":1,"What":"day","Tasks":[],"Enabled":true}]})", {"List{}"}},
      {"tasks with and without hosts, parameters and action", "GET", "/timetabler", "", kNightWithTasks, 200,
       R"({"Stories":[{"Name":"Night","Every":1,"What":"day","Tasks":[)"
       R"({"Id":"t1","At":"22:00","Action":{"Address":"/micro/power","Parameters":["0"]},"Hosts":["amp-1.local","10.0.0.2"],"Enabled":true},)"
       R"({"Id":"t2","At":"23:00","Action":{"Address":"/player/stop","Parameters":null},"Hosts":[],"Enabled":false},)"
       R"({"Id":"t3","At":"23:30","Action":{"Address":"","Parameters":null},"Hosts":[],"Enabled":false}],"Enabled":true},)"
       R"({"Name":"Monday","Every":1,"What":"monday","Tasks":[],"Enabled":false}]})",
       {"List{}"}},

      {"add a story", "POST", "/timetabler", R"({"Name":"Night","Every":2,"What":"day","Enabled":true})", "", 200, "",
       {R"(AddStory{Name: "Night" Every: 2 What: "day" Enabled: true})"}},
      {"add a story, keys in another case and extra", "POST", "/timetabler", R"({"name":"Night","EVERY":2,"x":1})", "",
       200, "", {R"(AddStory{Name: "Night" Every: 2})"}},
      {"add a story that exists", "POST", "/timetabler", R"({"Name":"Night"})", kNight, 500,
       kUnknown + R"(a story with name Night already exists"})", {R"(AddStory{Name: "Night"})"}},
      {"a story's period as a text", "POST", "/timetabler", R"({"Every":"2"})", "", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Every of type int32"})", {}},
      {"add a story without body", "POST", "/timetabler", "", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"edit a story", "PUT", "/timetabler", R"({"Name":"Night","Every":3,"What":"hour"})", kNight, 200, "",
       {R"(EditStory{Name: "Night" Every: 3 What: "hour"})"}},
      {"edit an unknown story", "PUT", "/timetabler", R"({"Name":"Day"})", kNight, 500,
       kUnknown + R"(story named Day not found"})", {R"(EditStory{Name: "Day"})"}},
      {"edit a story, enabled as a number", "PUT", "/timetabler", R"({"Enabled":1})", "", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Enabled of type bool"})", {}},
      {"delete a story", "DELETE", "/timetabler?name=Night", "", kNight, 200, "", {R"(RemoveStory{Value: "Night"})"}},
      {"delete a story without a name", "DELETE", "/timetabler", "", kNight, 500,
       kUnknown + R"(story named  not found"})", {"RemoveStory{}"}},

      {"add a task", "POST", "/timetabler/task",
       R"({"Story":"Night","At":"22:00","Action":{"Address":"/micro/power","Parameters":["0"]},"Hosts":["b","a"],"Enabled":true})",
       kNight, 200, "",
       {R"(AddTask{Story: "Night" At: "22:00" Action { Address: "/micro/power" Parameters: "0" } Hosts: "b" Hosts: "a" Enabled: true})"}},
      {"add a task without action and hosts", "POST", "/timetabler/task", R"({"story":"Night","at":"1:00"})", kNight,
       200, "", {R"(AddTask{Story: "Night" At: "1:00" Action { }})"}},
      {"add a task to an unknown story", "POST", "/timetabler/task", R"({"Story":"Day"})", kNight, 500,
       kUnknown + R"(story Day not found"})", {R"(AddTask{Story: "Day" Action { }})"}},
      {"a task's hosts as a text", "POST", "/timetabler/task", R"({"Hosts":"a"})", kNight, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Hosts of type array"})", {}},
      {"edit a task", "PUT", "/timetabler/task",
       R"({"Id":"t2","At":"23:15","Action":{"Address":"/player/play","Parameters":["0"]},"Hosts":["a"],"Enabled":true})",
       kNightWithTasks, 200, "",
       {R"(EditTask{Id: "t2" At: "23:15" Action { Address: "/player/play" Parameters: "0" } Hosts: "a" Enabled: true})"}},
      {"edit an unknown task", "PUT", "/timetabler/task", R"({"Id":"t9"})", kNightWithTasks, 500,
       kUnknown + R"(task with id t9 not found"})", {R"(EditTask{Id: "t9" Action { }})"}},
      {"edit a task without body", "PUT", "/timetabler/task", "", kNightWithTasks, 400,
       R"({"status":400,"msg":"EOF"})", {}},
      {"delete a task", "DELETE", "/timetabler/task?story=Night&id=t1", "", kNightWithTasks, 200, "",
       {R"(RemoveTask{Story: "Night" Id: "t1"})"}},
      {"delete a task without queries", "DELETE", "/timetabler/task", "", kNightWithTasks, 500,
       kUnknown + R"(story named  not found"})", {"RemoveTask{}"}},
      {"delete an unknown task", "DELETE", "/timetabler/task?story=Night&id=t9", "", kNightWithTasks, 500,
       kUnknown + R"(task with id t9 not found"})", {R"(RemoveTask{Story: "Night" Id: "t9"})"}},

      {"the actions", "GET", "/timetabler/actions", "", "", 200,
       R"({"Actions":[{"Address":"/micro/power","Parameters":["0"],"Name":"Standby ON","Dynamic":false,"DynamicLabel":"","DynamicType":"text"},)"
       R"({"Address":"/preset/recall","Parameters":null,"Name":"Recall preset","Dynamic":true,"DynamicLabel":"Preset name","DynamicType":"text"},)"
       R"({"Address":"/player/stop","Parameters":null,"Name":"Player command: STOP","Dynamic":false,"DynamicLabel":"","DynamicType":"text"}]})",
       {"DefaultActions{}"}},
      {"clear", "DELETE", "/timetabler/clear", "", kNightWithTasks, 200, "", {"Clear{}"}},

      {"import an empty schedule", "POST", "/timetabler/import", R"({"Stories":[]})", kNight, 200, "", {"Import{}"}},
      {"import, keys in other cases", "POST", "/timetabler/import",
       R"({"stories":[{"NAME":"Day","every":2,"what":"hour","tasks":[{"id":"x","AT":"1:00","action":{"ADDRESS":"/a","parameters":["1","2"]},"hosts":["h"],"enabled":true}],"enabled":true}]})",
       "", 200, "",
       {R"(Import{Stories { Name: "Day" Every: 2 What: "hour" Tasks { Id: "x" At: "1:00" Action { Address: "/a" Parameters: "1" Parameters: "2" } Hosts: "h" Enabled: true } Enabled: true }})"}},
      {"import text that is not JSON", "POST", "/timetabler/import", "Stories", kNight, 400,
       R"({"status":400,"msg":"json: parse error at line 1, column 1: syntax error while parsing value - invalid literal"})", {}},
      {"import a list", "POST", "/timetabler/import", R"([{"Name":"Day"}])", kNight, 400,
       R"({"status":400,"msg":"json: cannot unmarshal array into value of type object"})", {}},
      {"import a document without stories", "POST", "/timetabler/import", R"({"Story":[{"Name":"Day"}]})", kNight,
       400, R"({"status":400,"msg":"the import document has no \"Stories\" key: nothing is imported"})", {}},
      {"import a task whose id is a number", "POST", "/timetabler/import", R"({"Stories":[{"Tasks":[{"Id":1}]}]})",
       kNight, 400, R"({"status":400,"msg":"json: cannot unmarshal number into field Id of type string"})", {}},
      {"import without body", "POST", "/timetabler/import", "", kNight, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scheduler for each case, so neither stories nor recorded calls come from the case
    // before.
    standins::Timetabler scheduler;
    scheduler.Edit([&](auto& state) { state.stories = StoriesOf(c.stories); });
    Area area("timetabler", "TIMETABLER", scheduler.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    // The complete list is compared: a call too many fails the case just as a missing or different
    // one does.
    EXPECT_EQ(CallTexts(scheduler.fake()), c.calls);
  }
}

// What GET answers imports unchanged; a refused document leaves every story as it was.
TEST(TimetablerAreaTest, TheListImportsUnchanged) {
  standins::Timetabler scheduler;
  const auto stories = StoriesOf(kNightWithTasks);
  scheduler.Edit([&](auto& state) { state.stories = stories; });
  Area area("timetabler", "TIMETABLER", scheduler.Address());
  // This exact text is used twice: as the document to import and as the listing expected
  // afterwards.
  const auto listed = area.Serve("GET", "/timetabler");
  ASSERT_EQ(listed.status, 200);

  // Clearing first makes sure that the stories seen later come from the import and were not simply
  // still there.
  ASSERT_EQ(area.Serve("DELETE", "/timetabler/clear").status, 200);
  EXPECT_EQ(area.Serve("GET", "/timetabler").body, R"({"Stories":[]})");
  ASSERT_EQ(area.Serve("POST", "/timetabler/import", listed.body).status, 200);
  EXPECT_EQ(area.Serve("GET", "/timetabler").body, listed.body);
  // The stand-in holds what it held, but for the actions the listing showed without one.
  auto expected = stories;
  // Asking for the mutable action creates an empty one. Task 2 of story 0 is t3, the only task
  // stored without an action; the listing showed it with an empty address, so the import stores it
  // as present but empty.
  expected.mutable_stories(0)->mutable_tasks(2)->mutable_action();
  // Comparing the stored messages as well would catch a field that both listings leave out alike.
  EXPECT_THAT(scheduler.Snapshot().stories, fakegrpc::EqualsProto(expected));

  // Four ways to carry no list of stories: no key, only another key, no object at all, and a value
  // of the wrong type.
  for (const std::string document : {"{}", R"({"other":1})", "null", R"({"Stories":1})"}) {
    SCOPED_TRACE(document);
    EXPECT_EQ(area.Serve("POST", "/timetabler/import", document).status, 400);
    // Checked after each document, so the one that did damage would be named by the trace.
    EXPECT_EQ(area.Serve("GET", "/timetabler").body, listed.body);
  }
  // The counterpart to the refused documents: an explicit empty list is accepted and removes all
  // stories, so an import replaces the schedule and does not add to it.
  ASSERT_EQ(area.Serve("POST", "/timetabler/import", R"({"Stories":[]})").status, 200);
  EXPECT_EQ(scheduler.Snapshot().stories.stories_size(), 0);
}

// A task added through the area is listed with the identifier the scheduler gave it, and edited and
// removed by it.
TEST(TimetablerAreaTest, ATaskIsEditedByItsIdentifier) {
  // Starts without stories; everything the test works on is created through the area itself.
  standins::Timetabler scheduler;
  Area area("timetabler", "TIMETABLER", scheduler.Address());
  ASSERT_EQ(area.Serve("POST", "/timetabler", R"({"Name":"Night","Every":1,"What":"day","Enabled":true})").status, 200);
  // The body carries no id, as the scheduler gives one to the new task.
  ASSERT_EQ(area.Serve("POST", "/timetabler/task", R"({"Story":"Night","At":"22:00","Action":{"Address":"/micro/power"}})")
                .status,
            200);
  const std::string id = scheduler.Snapshot().stories.stories(0).tasks(0).id();
  // The requests below are built with this id, so the test stops here if it does not have the
  // expected length.
  ASSERT_EQ(id.size(), 36u);
  // The id alone finds the task, with no story named. The body leaves out the action and the
  // enabled flag.
  EXPECT_EQ(area.Serve("PUT", "/timetabler/task", R"({"Id":")" + id + R"(","At":"21:00","Hosts":["amp-2.local"]})").status,
            200);
  // An edit replaces the whole task: /micro/power, which the edit did not repeat, is gone and
  // reads as an empty address with null parameters.
  EXPECT_EQ(area.Serve("GET", "/timetabler").body,
            R"({"Stories":[{"Name":"Night","Every":1,"What":"day","Tasks":[{"Id":")" + id +
                R"(","At":"21:00","Action":{"Address":"","Parameters":null},"Hosts":["amp-2.local"],"Enabled":false}],"Enabled":true}]})");
  // Removing takes the story's name as well as the id, unlike the edit.
  EXPECT_EQ(area.Serve("DELETE", "/timetabler/task?story=Night&id=" + id).status, 200);
  // Only the task is gone; reading story 0 relies on the story itself still being there.
  EXPECT_EQ(scheduler.Snapshot().stories.stories(0).tasks_size(), 0);
}

// Covers the calls for which the table above has no refusal by the scheduler.
TEST(TimetablerAreaTest, FailedCallsAnswer500) {
  // rpc is the method made to fail. The import row needs a valid document, since one without
  // "Stories" would answer 400 before the call is made.
  const struct {
    std::string method, target, body, rpc;
  } cases[] = {
      {"GET", "/timetabler", "", "List"},
      {"GET", "/timetabler/actions", "", "DefaultActions"},
      {"DELETE", "/timetabler/clear", "", "Clear"},
      {"POST", "/timetabler/import", R"({"Stories":[]})", "Import"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    standins::Timetabler scheduler;
    // Scripted before the request is sent. The status is UNKNOWN, the code kUnknown spells out, so
    // the answer has the same form as a refusal by the scheduler.
    scheduler.fake().FailOnce("/timetablerproto.TimetablerService/" + c.rpc, grpc::StatusCode::UNKNOWN, "scheduler busy");
    Area area("timetabler", "TIMETABLER", scheduler.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, kUnknown + R"(scheduler busy"})");
  }
  // Here no scheduler answers at all; one reading and one changing route are tried.
  testing::ExpectUnavailable<timetabler::TimetablerController>("timetabler", "TIMETABLER", "GET", "/timetabler");
  testing::ExpectUnavailable<timetabler::TimetablerController>("timetabler", "TIMETABLER", "DELETE", "/timetabler/clear");
}

}  // namespace
}  // namespace serpiogate
