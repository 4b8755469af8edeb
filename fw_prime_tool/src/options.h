#pragma once
// The command line of fw_prime_tool.

#include <string>

namespace fwprime {

// The version -v prints.
inline constexpr const char* kVersion = "0.2.0";

struct Options {
  bool version = false;
  std::string port;
  std::string cfg;
  std::string mod;
  std::string sn;
  std::string modPath;
  std::string microFolder;
  std::string dspFolder;
  std::string s;  // where the DSP scheme is copied for the DSP users; empty: no copy
  std::string microVersion;
  std::string dspVersion;
  bool writeConfig = false;
  int timeout = 0;  // seconds the final restart may take
  bool onlyMicro = false;
  bool skiprback = false;
  double attenuation = 0;
  bool verbose = false;
  bool doublecheck = false;
};

struct CommandLine {
  Options options;
  std::string usage;  // the listing of every option, printed when -mod is missing
};

// Parses argv. A bad option or -h prints the error and the usage and exits 2.
CommandLine ParseOptions(int argc, char** argv);

}  // namespace fwprime
