#pragma once
// presetsync's command line.

#include <string>
#include <vector>

#include "basekit/error.h"

namespace presetsync {

struct Options {
  bool help = false;
  std::string lower;
  std::string upper;
  bool verbose = false;
};

basekit::Result<Options> Parse(const std::vector<std::string>& args);

// For main: with -help prints the help text and the usage and ends with status 0; a bad option
// ends with status 2.
Options ParseOptions(int argc, char** argv);

}  // namespace presetsync
