#pragma once
// The command line of notifypoke: the hub's address and the six fields of the one notification.

#include <string>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class OptionSet;
}

namespace notifypoke {

// The version -v prints.
inline constexpr const char* kVersion = "0.0.3";

struct Options {
  bool version = false;
  std::string address;  // option "server addr", blank included
  std::string message_type;
  std::string path;
  std::string value_type;
  std::string value;
  std::string subsystem;
  std::string priority;  // a word: "MID", "HIGH", anything else is LOW
};

// Defines the options on `set`, each target in `options`.
void Define(basekit::OptionSet& set, Options& options);

// Parses the arguments after the program name, with the parser's error texts.
basekit::Result<Options> Parse(const std::vector<std::string>& args);

// For main: parses argv; prints the version and exits 0 for -v; prints the error and the usage and
// exits 2 for a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace notifypoke
