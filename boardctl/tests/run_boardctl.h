#pragma once
// One run of the built boardctl for a test: its exit status and both output streams.

#include <string>
#include <vector>

#include "progtest/program.h"

namespace boardctl::testing {

struct Run {
  int status = -2;
  std::string out;
  std::string err;
};

inline Run RunBoardctl(const std::vector<std::string>& args, const std::string& folder) {
  progtest::Program program(BOARDCTL_BINARY, args, progtest::NextRunFiles(folder));
  Run run;
  run.status = program.Wait(std::chrono::seconds(60)).value_or(-2);
  run.out = program.Out();
  run.err = program.Err();
  return run;
}

}  // namespace boardctl::testing
