#pragma once
// keyactor's command line: names, defaults and help texts.

#include <string>

namespace keyactor {

inline constexpr const char* kVersion = "2.0.0";

struct Options {
  bool verbose = false;
  int debounce = 100;  // the period of the volume loops, in ms
  std::string cmdfile;
  std::string dfp;  // the DSP scheme
  std::string cfg;  // the settings file
  std::string prm;  // the parameters file
  std::string devdir;  // the folder where the remote's receiver appears
};

// Exits 0 for -v, 2 for -h and bad options.
Options ParseOptions(int argc, char** argv);

}  // namespace keyactor
