#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pcmbridge {

inline constexpr const char* kVersion = "1.6.0";

struct Options {
  std::string device = "hw:0,0";
  int trackTarget = 144;
  int bufferPeriods = 2;
  int outputChannels = 2;
  int inputChannels = 2;
  int sleepMicroseconds = 100;
};

// What the command line asks for: run with the options, or end at once with a status after
// the version (-v, 0), the usage (-h, 0) or the usage for a bad option or a missing value (2).
struct Command {
  Options options;
  bool exit = false;
  int status = 0;
};

// Single-letter options in order; values are decimal integers taken as they stand (text that is
// not a number gives 0), except the device name.
Command parseCommandLine(const std::vector<std::string>& args, std::ostream& out);

void printUsage(std::ostream& out);

}  // namespace pcmbridge
