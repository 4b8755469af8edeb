#include "areas/timetabler/timetabler_controller.h"

#include <nlohmann/json.hpp>

#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/binding.h"
#include "jsontext/reader.h"
#include "webserve/router.h"

namespace serpiogate::timetabler {
namespace {

using namespace route_calls;
using namespace route_docs;

// The import document: the stories as GET /timetabler answers them, keys in any letter case. The
// scheduler replaces every story with the document's, so a document without "Stories" is refused
// rather than taken as an empty schedule; {"Stories":[]} still clears.
basekit::Result<TimetablerStoriesResponse> ImportDocument(Context& c) {
  auto document = BindJSONValue(c);
  if (!document) return std::unexpected(document.error());
  TimetablerStoriesResponse stories;
  if (auto decoded = jsontext::DecodeInto(*document, stories); !decoded) return std::unexpected(decoded.error());
  if (KeyState(*document, "Stories") == Presence::kAbsent) {
    return basekit::Fail("the import document has no \"Stories\" key: nothing is imported");
  }
  return stories;
}

}  // namespace

basekit::Result<void> TimetablerController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineTimetablerRecords(router);
  const CallsOf of(service_);
  auto root = router.Group("/" + std::string(key));
  const ParamDoc name = Query("name", "the story's name");
  const std::vector<ParamDoc> task = {Query("story", "the story's name"), Query("id", "the task's identifier")};

  Register(root, {
      {"GET", "", of(&TimetablerService::List), Get("Every story with its tasks", {}, "data.TimetablerStoriesResponse")},
      {"POST", "", of(&TimetablerService::AddStory, Body<TimetablerAddStoryDto>()),
       WithBody(Put("Adds a story without tasks", {}), "data.TimetablerAddStoryDto")},
      {"PUT", "", of(&TimetablerService::EditStory, Body<TimetablerAddStoryDto>()),
       WithBody(Put("Changes the story of that name", {}), "data.TimetablerAddStoryDto")},
      {"DELETE", "", of(&TimetablerService::RemoveStory, QueryText("name")), Put("Removes a story", {name})},
      {"POST", "/task", of(&TimetablerService::AddTask, Body<TimetablerAddTaskDto>()),
       WithBody(Put("Adds a task to a story; the scheduler gives it its identifier", {}), "data.TimetablerAddTaskDto")},
      {"PUT", "/task", of(&TimetablerService::EditTask, Body<TimetablerEditTaskDto>()),
       WithBody(Put("Changes the task of that identifier", {}), "data.TimetablerEditTaskDto")},
      {"DELETE", "/task", of(&TimetablerService::RemoveTask, QueryText("story"), QueryText("id")),
       Put("Removes a task from a story", task)},
      {"GET", "/actions", of(&TimetablerService::DefaultActions),
       Get("The actions a task can carry", {}, "data.TimetablerActionsResponse")},
      {"DELETE", "/clear", of(&TimetablerService::Clear), Put("Removes every story and task", {})},
      {"POST", "/import", of(&TimetablerService::Import, ImportDocument),
       WithBody(Put("Replaces every story with those of the document (as GET answers it)", {}),
                "data.TimetablerStoriesResponse")},
  });
  return {};
}

}  // namespace serpiogate::timetabler
