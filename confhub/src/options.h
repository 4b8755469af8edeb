#pragma once
// The command line of confhub.

#include <string>

namespace confhub {

// The version -v prints.
inline constexpr const char* kVersion = "0.2.7";

struct Options {
  std::string http;  // port, or host:port, to serve on
  std::string conf;  // the configuration folder
  std::string blob;  // the blob file
  std::string composite;  // where the composite document is saved
  bool verbose = false;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace confhub
