#pragma once
// The command line of labelsmith.

#include <string>

namespace labelsmith {

// The version -v prints.
inline constexpr const char* kVersion = "0.0.3";

struct Options {
  std::string http;      // port, or host:port, to serve on
  std::string labels;    // the labels file
  std::string dsp;       // the DSP firmware section, which names the default label set
  std::string defaults;  // the folder of the default label sets
  bool verbose = false;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace labelsmith
