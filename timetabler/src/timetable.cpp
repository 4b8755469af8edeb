/*
 * Keeps the list of stories and the jobs planned from it in step. An editing method is a lambda
 * that finds its target, then either returns an error with the list untouched or edits it; Change
 * runs the lambda and does the rest, with Then choosing what happens to the jobs. The jobs hold
 * raw pointers to tasks in the list, so an edit that moves or destroys a task must rebuild or
 * clear them before the lock is released. The constructor plans nothing, so Rebuild has to be
 * called before the first useful Tick.
 */
#include "src/timetable.h"

#include <algorithm>

#include "basekit/format.h"
#include "basekit/logger.h"

namespace timetabler {
namespace {

// Exact match, first hit. The pointer leads into the vector and is lost when that grows or
// shrinks, so use it at once, under the lock.
Story* FindStory(std::vector<Story>& stories, const std::string& name) {
  auto found = std::ranges::find_if(stories, [&](const Story& s) { return s.Name == name; });
  return found == stories.end() ? nullptr : &*found;
}

// Removes element `at`; the last element moves into its place.
template <class T>
void RemoveMovingLast(std::vector<T>& list, std::size_t at) {
  // Order is not kept: removing index 1 from a, b, c, d leaves a, d, c. The test spares the last
  // element a move onto itself. `at` must be a valid index, so the list cannot be empty.
  if (at + 1 != list.size()) list[at] = std::move(list.back());
  list.pop_back();
}

}  // namespace

Timetable::Timetable(std::string path, Configuration loaded, basekit::Clock& clock, Announce announce,
                     basekit::Logger& log)
    : path_(std::move(path)), announce_(std::move(announce)), log_(log), configuration_(std::move(loaded)),
      scheduler_(clock) {}

// The copy is complete before the guard releases the lock, so the caller can read it at leisure.
Configuration Timetable::List() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

basekit::Result<void> Timetable::Change(const std::function<basekit::Result<void>(std::vector<Story>&)>& change,
                                        Then then) {
  basekit::Result<void> result;
  {
    std::lock_guard lock(mutex_);
    // There is no rollback: a lambda that fails must not have altered the list.
    if (auto checked = change(configuration_.Stories); !checked) return checked;
    const auto saved = Save(configuration_, path_);
    // The jobs follow the list in memory even when the save failed: they point into it, and a task
    // removed from it must never run again.
    if (then == Then::kRebuild) result = scheduler_.Rebuild(configuration_.Stories, log_);
    if (then == Then::kClearJobs) scheduler_.Clear();
    // A save error takes precedence over a rebuild error.
    if (!saved) return saved;
  }
  // Also reached when the rebuild failed, since the change is saved by then; the caller still gets
  // that error. With the lock released, the callback may call List without deadlock.
  if (announce_) announce_();
  return result;
}

basekit::Result<void> Timetable::AddStory(Story story) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        if (FindStory(stories, story.Name) != nullptr) {
          return basekit::Fail(basekit::Format("a story with name %s already exists", story.Name));
        }
        story.Tasks.clear();
        // No rebuild is needed: the story has no tasks, and when the vector grows, the moved
        // stories keep their task buffers, so the jobs' pointers hold. This relies on Story moving
        // without throwing; a vector that had to copy would free the tasks the jobs point to.
        stories.push_back(std::move(story));
        return {};
      },
      Then::kNothing);
}

basekit::Result<void> Timetable::AddTask(const std::string& name, Task task) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        Story* story = FindStory(stories, name);
        if (story == nullptr) return basekit::Fail(basekit::Format("story %s not found", name));
        // Drawn before the story is touched, so a failure here leaves it as it was.
        auto id = NewTaskId();
        if (!id) return std::unexpected(id.error());
        task.Id = *id;
        story->Tasks.push_back(std::move(task));
        return {};
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::EditStory(const std::string& name, std::int32_t every, const std::string& what,
                                           bool enabled) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        Story* story = FindStory(stories, name);
        if (story == nullptr) return basekit::Fail(basekit::Format("story named %s not found", name));
        // The values are not checked here. An unrecognised unit is stored and saved all the same,
        // and its error comes back from the rebuild.
        story->Every = every;
        story->What = what;
        story->Enabled = enabled;
        return {};
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::EditTask(const Task& edit) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        for (Story& story : stories) {
          for (Task& task : story.Tasks) {
            // The identifier is looked up across all stories and the first match is edited in
            // place, so a task keeps its identifier and its story.
            if (task.Id != edit.Id) continue;
            task.At = edit.At;
            task.Enabled = edit.Enabled;
            task.Action = edit.Action;
            task.Hosts = edit.Hosts;
            return {};
          }
        }
        return basekit::Fail(basekit::Format("task with id %s not found", edit.Id));
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::RemoveStory(const std::string& name) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        Story* story = FindStory(stories, name);
        if (story == nullptr) return basekit::Fail(basekit::Format("story named %s not found", name));
        // Pointer minus start of the vector gives the index.
        RemoveMovingLast(stories, static_cast<std::size_t>(story - stories.data()));
        return {};
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::RemoveTask(const std::string& name, const std::string& id) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        Story* story = FindStory(stories, name);
        if (story == nullptr) return basekit::Fail(basekit::Format("story named %s not found", name));
        // Unlike EditTask, this looks only inside the named story.
        auto task = std::ranges::find_if(story->Tasks, [&](const Task& t) { return t.Id == id; });
        if (task == story->Tasks.end()) return basekit::Fail(basekit::Format("task with id %s not found", id));
        RemoveMovingLast(story->Tasks, static_cast<std::size_t>(task - story->Tasks.begin()));
        return {};
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::Import(std::vector<Story> imported) {
  return Change(
      [&](std::vector<Story>& stories) -> basekit::Result<void> {
        // Replaces the whole list, with no check of names or identifiers. The old tasks are gone
        // from here on, and the rebuild under the same lock drops the jobs that pointed to them.
        stories = std::move(imported);
        return {};
      },
      Then::kRebuild);
}

basekit::Result<void> Timetable::Clear() {
  return Change(
      [](std::vector<Story>& stories) -> basekit::Result<void> {
        stories.clear();
        return {};
      },
      Then::kClearJobs);
}

// Neither saves nor announces, as the list is unchanged.
basekit::Result<void> Timetable::Rebuild() {
  std::lock_guard lock(mutex_);
  return scheduler_.Rebuild(configuration_.Stories, log_);
}

// Change saves under this lock, so a tick may have to wait for a file write.
std::vector<Execution> Timetable::Tick(basekit::Clock::Steady::time_point tick) {
  std::lock_guard lock(mutex_);
  return scheduler_.Tick(tick);
}

std::optional<basekit::Clock::Steady::time_point> Timetable::NextDueTick(basekit::Clock::Steady::time_point phase) const {
  std::lock_guard lock(mutex_);
  return scheduler_.NextDueTick(phase);
}

std::size_t Timetable::Jobs() const {
  std::lock_guard lock(mutex_);
  return scheduler_.Jobs();
}

}  // namespace timetabler
