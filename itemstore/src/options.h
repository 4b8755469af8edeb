#pragma once
// The command line of itemstore.

#include <string>

namespace itemstore {

// The version -v prints.
inline constexpr const char* kVersion = "0.0.2";

struct Options {
  std::string http;  // port, or host:port, to serve on
  std::string db;    // the database file
  bool verbose = false;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace itemstore
