/*
 * Answers the TimetablerService calls from stories and tasks kept in memory. The constructor
 * registers the handlers through internal::Handlers, so each runs with mutex_ held and works
 * directly on state_. Stories are found by name and tasks by id, and a request for one that is
 * absent gets a refusal with a text. Snapshot copies the state out and Edit changes it in place
 * under the same lock, so neither can see a call half done. Tasks are only stored and read back;
 * nothing here runs them.
 */
#include "standins/timetabler.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "basekit/format.h"
#include "serve.h"

namespace standins {
namespace {

using namespace timetablerproto;
using fakegrpc::Answer;
using internal::Refuse;

// The trailing slash matters: Serve appends the bare method name, so "List" becomes
// "/timetablerproto.TimetablerService/List".
constexpr std::string_view kService = "/timetablerproto.TimetablerService/";

// A random version-4 UUID in its 36-character lower-case form.
std::string NewTaskId() {
  // The generator is shared by the whole process, while a handler holds only its own object's
  // mutex, so it needs a lock of its own.
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint8_t bytes[16];
  {
    std::lock_guard lock(mutex);
    for (int i = 0; i < 16; i += 8) {
      // Two 64-bit draws fill the 16 bytes, lowest byte first: j = 0 takes bits 0 to 7 and j = 7
      // takes bits 56 to 63.
      const std::uint64_t word = random();
      for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
  }
  // The low half of the byte stays random: 0xa7 becomes 0x47, so the third group starts with 4.
  // Likewise 0xff becomes 0xbf below, and the fourth group starts with 8, 9, a or b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

DefaultActionsMessage Catalogue() {
  DefaultActionsMessage catalogue;
  const struct {
    const char* name;
    const char* address;
    const char* parameter;  // nullptr: none
    bool dynamic;
    const char* label;
  } entries[] = {
      {"Standby ON", "/micro/power", "0", false, ""},
      {"Recall preset", "/preset/recall", nullptr, true, "Preset name"},
      {"Player command: STOP", "/player/stop", nullptr, false, ""},
  };
  for (const auto& entry : entries) {
    ActionDescription* action = catalogue.add_actions();
    action->set_address(entry.address);
    // A null parameter leaves the repeated field empty, which is not the same as one empty
    // parameter.
    if (entry.parameter != nullptr) action->add_parameters(entry.parameter);
    action->set_name(entry.name);
    action->set_dynamic(entry.dynamic);
    action->set_dynamiclabel(entry.label);
    action->set_dynamictype("text");
  }
  return catalogue;
}

// Returns the first story of that name, or nullptr. The pointer leads into the shared state, so
// use it only while the lock is held.
Story* FindStory(Stories& stories, const std::string& name) {
  for (auto& story : *stories.mutable_stories()) {
    if (story.name() == name) return &story;
  }
  return nullptr;
}

// The removed element's place takes the last one.
template <class Repeated>
void RemoveAt(Repeated& list, int index) {
  // Removing index 1 of [a, b, c, d] swaps to [a, d, c, b] and drops b, leaving [a, d, c]. The
  // index must exist, so the list can't be empty.
  list.SwapElements(index, list.size() - 1);
  list.RemoveLast();
}

}  // namespace

Timetabler::Timetabler(const std::string& address) : fake_(address) {
  state_.actions = Catalogue();
  // This object may go when the constructor ends: the registered handlers refer to mutex_ and
  // state_ themselves, not to it.
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<EmptyMessage, Stories>("List", [](State& s, const EmptyMessage&) { return s.stories; });
  // The return type is spelled out because a refusal and a reply are different types, and the
  // lambda could not deduce one from both.
  serve.On<AddStoryMessage, EmptyMessage>("AddStory", [](State& s, const AddStoryMessage& r) -> Answer<EmptyMessage> {
    if (FindStory(s.stories, r.name()) != nullptr) {
      return Refuse(basekit::Format("a story with name %s already exists", r.name()));
    }
    Story* story = s.stories.add_stories();
    story->set_name(r.name());
    story->set_every(r.every());
    story->set_what(r.what());
    story->set_enabled(r.enabled());
    return EmptyMessage();
  });
  serve.On<AddTaskMessage, EmptyMessage>("AddTask", [](State& s, const AddTaskMessage& r) -> Answer<EmptyMessage> {
    Story* story = FindStory(s.stories, r.story());
    if (story == nullptr) return Refuse(basekit::Format("story %s not found", r.story()));
    Task* task = story->add_tasks();
    // The reply is empty, so a caller learns the new id from List.
    task->set_id(NewTaskId());
    task->set_at(r.at());
    *task->mutable_action() = r.action();
    *task->mutable_hosts() = r.hosts();
    task->set_enabled(r.enabled());
    return EmptyMessage();
  });
  // The name is the lookup key, so a story can't be renamed here; its tasks stay as they are.
  serve.On<AddStoryMessage, EmptyMessage>("EditStory", [](State& s, const AddStoryMessage& r) -> Answer<EmptyMessage> {
    Story* story = FindStory(s.stories, r.name());
    if (story == nullptr) return Refuse(basekit::Format("story named %s not found", r.name()));
    story->set_every(r.every());
    story->set_what(r.what());
    story->set_enabled(r.enabled());
    return EmptyMessage();
  });
  serve.On<Task, EmptyMessage>("EditTask", [](State& s, const Task& r) -> Answer<EmptyMessage> {
    // The request names no story, so all of them are searched. Action and hosts are replaced
    // whole, not merged.
    for (auto& story : *s.stories.mutable_stories()) {
      for (auto& task : *story.mutable_tasks()) {
        if (task.id() != r.id()) continue;
        task.set_at(r.at());
        *task.mutable_action() = r.action();
        *task.mutable_hosts() = r.hosts();
        task.set_enabled(r.enabled());
        return EmptyMessage();
      }
    }
    return Refuse(basekit::Format("task with id %s not found", r.id()));
  });
  serve.On<String, EmptyMessage>("RemoveStory", [](State& s, const String& r) -> Answer<EmptyMessage> {
    auto& stories = *s.stories.mutable_stories();
    for (int i = 0; i < stories.size(); ++i) {
      if (stories[i].name() != r.value()) continue;
      RemoveAt(stories, i);
      return EmptyMessage();
    }
    return Refuse(basekit::Format("story named %s not found", r.value()));
  });
  serve.On<TaskSelector, EmptyMessage>("RemoveTask", [](State& s, const TaskSelector& r) -> Answer<EmptyMessage> {
    Story* story = FindStory(s.stories, r.story());
    if (story == nullptr) return Refuse(basekit::Format("story named %s not found", r.story()));
    auto& tasks = *story->mutable_tasks();
    // Only the named story is searched: an id that belongs to another story is refused as not
    // found.
    for (int i = 0; i < tasks.size(); ++i) {
      if (tasks[i].id() != r.id()) continue;
      RemoveAt(tasks, i);
      return EmptyMessage();
    }
    return Refuse(basekit::Format("task with id %s not found", r.id()));
  });
  serve.On<Stories, EmptyMessage>("Import", [](State& s, const Stories& r) {
    // Replaces the whole list, with names and task ids as sent; nothing is merged.
    s.stories = r;
    return EmptyMessage();
  });
  serve.On<EmptyMessage, EmptyMessage>("Clear", [](State& s, const EmptyMessage&) {
    s.stories.Clear();
    return EmptyMessage();
  });
  serve.On<EmptyMessage, DefaultActionsMessage>("DefaultActions",
                                                [](State& s, const EmptyMessage&) { return s.actions; });
}

Timetabler::State Timetabler::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The change runs with the lock held, so it must not call Snapshot or Edit on the same object:
// std::mutex can't be locked twice by one thread.
void Timetabler::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

}  // namespace standins
