#pragma once
// The gateway's side of the scheduler: stories and their tasks, the import and clearing of all of
// them, and the catalogue of actions a task can carry. The scheduler keeps and checks everything;
// each operation is one call, answering the scheduler's refusal as its status text.

#include <memory>
#include <string>

#include "areas/timetabler/records.h"
#include "basekit/error.h"

namespace serpiogate::timetabler {

class TimetablerService {
 public:
  TimetablerService();
  ~TimetablerService();
  TimetablerService(const TimetablerService&) = delete;
  TimetablerService& operator=(const TimetablerService&) = delete;

  // Connects to the address of "TIMETABLER"; fails only when the address table has none.
  basekit::Result<void> Init();

  basekit::Result<TimetablerStoriesResponse> List();
  basekit::Result<void> AddStory(const TimetablerAddStoryDto& story);
  basekit::Result<void> EditStory(const TimetablerAddStoryDto& story);  // found by Name
  basekit::Result<void> RemoveStory(const std::string& name);
  basekit::Result<void> AddTask(const TimetablerAddTaskDto& task);      // the scheduler gives the Id
  basekit::Result<void> EditTask(const TimetablerEditTaskDto& task);    // found by Id
  basekit::Result<void> RemoveTask(const std::string& story, const std::string& id);
  basekit::Result<void> Import(const TimetablerStoriesResponse& stories);  // replaces every story
  basekit::Result<void> Clear();
  basekit::Result<TimetablerActionsResponse> DefaultActions();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace serpiogate::timetabler
