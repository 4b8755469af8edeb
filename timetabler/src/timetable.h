#pragma once
// The stories in memory, their file and their jobs, behind one lock: every change is checked, made,
// saved and followed by a rebuild of the jobs under that lock, and announced after it is released,
// so that a hub that hangs never holds up the scheduler. A save error is the change's result: the
// change stays in memory and is not announced; the jobs follow the list in memory all the same.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "src/model.h"
#include "src/schedule.h"

namespace basekit {
class Logger;
}

namespace timetabler {

class Timetable {
 public:
  using Announce = std::function<void()>;
  // `loaded` is what the file held at start.
  Timetable(std::string path, Configuration loaded, basekit::Clock& clock, Announce announce, basekit::Logger& log);

  Configuration List() const;
  basekit::Result<void> AddStory(Story story);
  // The task gets a new identifier.
  basekit::Result<void> AddTask(const std::string& story, Task task);
  basekit::Result<void> EditStory(const std::string& name, std::int32_t every, const std::string& what, bool enabled);
  basekit::Result<void> EditTask(const Task& task);
  basekit::Result<void> RemoveStory(const std::string& name);
  basekit::Result<void> RemoveTask(const std::string& story, const std::string& id);
  basekit::Result<void> Import(std::vector<Story> stories);
  basekit::Result<void> Clear();

  // The first rebuild, at start.
  basekit::Result<void> Rebuild();
  std::vector<Execution> Tick(basekit::Clock::Steady::time_point tick);
  std::optional<basekit::Clock::Steady::time_point> NextDueTick(basekit::Clock::Steady::time_point phase) const;
  std::size_t Jobs() const;

 private:
  enum class Then { kNothing, kRebuild, kClearJobs };
  // Checks and changes under the lock (`change` gives the check's error), then saves, rebuilds or
  // clears the jobs, and announces after the lock is released.
  basekit::Result<void> Change(const std::function<basekit::Result<void>(std::vector<Story>&)>& change, Then then);

  const std::string path_;
  Announce announce_;
  basekit::Logger& log_;
  mutable std::mutex mutex_;
  Configuration configuration_;
  Scheduler scheduler_;
};

}  // namespace timetabler
