#pragma once
// Runs another program from an argument vector, never through a shell, so that no outside text can
// become a command. The program path must be absolute. The program inherits the environment, reads
// an empty standard input, and its standard output and standard error are captured separately. It
// runs in a process group of its own, so that a time limit ends everything it started.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace basekit {

struct RunOptions {
  // When set, the program and all it started are killed once it runs longer, and Run fails.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct Completed {
  std::string out;      // standard output, as written until the program ended
  std::string err;      // standard error, likewise
  int exit_status = 0;  // when the program exited
  int signal = 0;       // when a signal ended it (then exit_status is -1)

  // Succeeds for exit status 0; otherwise fails with "exit status 2" or "signal: killed", the texts
  // users read for a failed command elsewhere in the system.
  Result<void> Status() const;
};

// Fails only when the program could not run to its end: "program path is not absolute: sh",
// "fork/exec /sbin/x: no such file or directory", "/bin/sleep: killed after the time limit of 100 ms".
// A program that ran and failed is a Completed whose Status() fails.
Result<Completed> Run(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace basekit
