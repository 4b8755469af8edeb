#pragma once
// Starting one peer process through buspeers_enter, so that it dies with its starter.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "progtest/program.h"

namespace buspeers::internal {

struct Sandbox {
  bool own_namespaces = false;      // network, mount and UTS namespaces of its own
  std::vector<std::string> tmpfs;   // empty folders over these, in a mount namespace of its own
};

// Starts argv (argv[0] absolute and present) with its standard output and error in `log`.
basekit::Result<std::unique_ptr<progtest::Program>> StartPeer(const std::vector<std::string>& argv,
                                                              const Sandbox& sandbox, const std::string& log,
                                                              const progtest::Program::Env& env);

// The last lines of a peer's log, for error texts.
std::string LogTail(const std::string& log);

// Stops a peer: SIGTERM, then SIGKILL when it is still there after a few seconds.
void StopPeer(std::unique_ptr<progtest::Program>& peer);

}  // namespace buspeers::internal
