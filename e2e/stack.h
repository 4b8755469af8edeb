#pragma once
// The development stack as a test fixture: scripts/devstack run on this build's programs, stopped
// (with everything it started) when the object goes.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace e2e {

class Stack {
 public:
  // Runs the script and waits until it says that every process serves.
  static basekit::Result<std::unique_ptr<Stack>> Start();
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // The stack's temporary root: etc/configurations, data, logs.
  const std::string& root() const { return root_; }
  std::string Configurations() const { return root_ + "/etc/configurations"; }
  // The log of one process ("simpeers", "confhub", ...), or the empty text.
  std::string Log(std::string_view name) const;
  // The script's own output so far.
  const std::string& output() const { return output_; }

 private:
  Stack(pid_t pid, int out) : pid_(pid), out_(out) {}

  pid_t pid_;
  int out_;
  std::string root_;
  std::string output_;
};

}  // namespace e2e
