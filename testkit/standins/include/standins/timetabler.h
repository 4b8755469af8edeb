#pragma once
// The scheduler's stand-in: serves TimetablerService with the stories and their tasks kept as set,
// in order, and a short catalogue of actions. It schedules nothing.
//
// It starts with no stories. AddStory appends a story without tasks; AddTask appends a task with a
// new identifier (a random version-4 UUID, 36 lower-case characters) to the first story of that
// name; EditStory sets Every, What and Enabled of the first story of that name; EditTask sets At,
// Action, Hosts and Enabled of the first task with that Id, stories and tasks in order; RemoveStory
// and RemoveTask move the last story (task) into the removed one's place; Import replaces every
// story with the request's, identifiers as given; Clear removes every story. Names and identifiers
// are compared byte for byte. Refused (code UNKNOWN): "a story with name %s already exists",
// "story %s not found" (AddTask), "story named %s not found" (EditStory, RemoveStory, RemoveTask),
// "task with id %s not found" (EditTask, RemoveTask).

#include <functional>
#include <mutex>
#include <string>

#include "fakegrpc/fake_server.h"
#include "timetabler.pb.h"

namespace standins {

class Timetabler {
 public:
  struct State {
    timetablerproto::Stories stories;
    timetablerproto::DefaultActionsMessage actions;  // "Standby ON", "Recall preset", "Player command: STOP"
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Timetabler(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  void Edit(const std::function<void(State&)>& change);

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
