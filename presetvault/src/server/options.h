#pragma once
// The command line of presetvault.

#include <string>

namespace presetvault {

// The version -v prints.
inline constexpr const char* kVersion = "1.3.0";

inline constexpr const char* kDefaultSettingsPath = "/etc/vantrel/configurations/device-presets.json";

struct Options {
  std::string http;     // port, or host:port, to serve on
  std::string conf;     // the settings file; the section files are read from its folder
  std::string presets;  // the folder of the preset files
  std::string backup;   // the folder of the backup file
  bool verbose = false;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace presetvault
