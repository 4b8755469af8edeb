#pragma once
// The dispatcher: takes each chunk of the receiver, names its key, and runs the key's action, one
// action at a time.

#include <functional>
#include <map>
#include <stop_token>
#include <string>

#include "basekit/channel.h"
#include "src/commands.h"

namespace basekit {
class Logger;
}

namespace keyactor {

class Executor;

using ActionMap = std::map<std::string, std::function<void()>, std::less<>>;

struct ActionTables {
  ActionMap pressed;
  ActionMap released;
  std::function<void()> close_loops;  // a chunk that matches nothing stops the volume loops
};

// The actions of the built-in keys over the executor.
ActionTables BuildActionTables(Executor& executor);

// Runs until the channel closes or stop is requested.
void DoActions(basekit::Channel<std::string>& chunks, const ActionTables& actions, const CommandParser& parser,
               basekit::Logger& log, std::stop_token stop);

}  // namespace keyactor
