#pragma once
// The programs the kit starts, and the commands it runs to set up links.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "basekit/error.h"

namespace buspeers {

// `path` when it is an executable file; otherwise "<path> is missing: install it with
// scripts/install-deps".
basekit::Result<std::string> Tool(const std::string& path);

// Runs a command to its end (argument vector, absolute path, no shell); fails with its standard error
// when it ends with another status than 0.
basekit::Result<void> RunCommand(const std::vector<std::string>& argv);

// iproute2's `ip` with these arguments, in the caller's network namespace, or in the network namespace
// of process `pid` when it is not 0.
basekit::Result<void> Ip(const std::vector<std::string>& args, int pid = 0);

// Asks `ready` every 50 ms until it is true or `limit` has passed; false then. For waits on a peer
// to come up, never for the timing of what a test checks.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The processes whose parent is `parent`, zombies left out: what a kit user has left running.
std::vector<pid_t> ChildrenOf(pid_t parent);

}  // namespace buspeers
