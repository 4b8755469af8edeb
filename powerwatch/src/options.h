#pragma once
// The command line of powerwatch.

#include <string>
#include <vector>

#include "basekit/error.h"

namespace powerwatch {

// The version -v prints.
inline constexpr const char* kVersion = "1.1.0";

// The board's files and programs. They stay the defaults; the tests and the development stack point
// them at stand-ins.
struct BoardPaths {
  std::string amplifier = "/etc/vantrel/configurations/amplifier.json";  // the amplifier section
  std::string meminfo = "/proc/meminfo";
  std::string top = "/usr/bin/top";
  std::string reboot = "/usr/bin/umount-and-reboot.sh";
  std::string memdump = "/data/log/mem.dump";
};

struct Options {
  std::string http;  // port, or host:port, to serve on
  std::string conf;  // the auto-standby settings file, limits.json
  bool verbose = false;
  bool memcheck = false;
  int mempoll = 10;   // minutes between two memory checks
  int memlimit = 30;  // percent of the total memory that must stay available
  BoardPaths paths;
};

// What a command line asks for: to run with these options, or to print a text and end.
struct Parsed {
  Options options;
  std::string print;  // -v and -help: printed on standard output, then the program ends with 0
};

// Parses the arguments after the program's name. Fails with the parser's error text (an unknown
// option, a bad value, -h) or "invalid value \"0\" for flag -mempoll: ..." for a period below one
// minute.
basekit::Result<Parsed> Parse(const std::string& program, const std::vector<std::string>& args);

// For main: -v and -help print and exit 0; a bad command line prints the error and the usage listing
// on standard error and exits 2.
Options ParseOptions(int argc, char** argv);

}  // namespace powerwatch
