#pragma once
// The command line of systemhand.

#include <string>

#include "src/smb.h"

namespace systemhand {

// The version -v prints.
inline constexpr const char* kVersion = "0.0.2";

struct Options {
  std::string http;  // port, or host:port, to serve on
  std::string conf;  // the settings file
  bool verbose = false;
  SmbPaths paths;    // the mount programs, the mounts table, the credentials file, the mount point
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace systemhand
