#pragma once
// timetabler's command line.

#include <string>

namespace timetabler {

inline constexpr const char* kVersion = "0.0.6";

struct Options {
  int http = 23449;
  bool verbose = false;
  std::string config = "/etc/vantrel/configurations/timetabler.json";
};

// Exits 0 for -v, 2 for -h and bad options.
Options ParseOptions(int argc, char** argv);

}  // namespace timetabler
