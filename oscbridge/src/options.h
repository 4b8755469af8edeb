#pragma once
// oscbridge's command line, and the checks of its values before anything starts.

#include <string>

#include "basekit/error.h"

namespace oscbridge {

inline constexpr const char* kVersion = "1.3.0";

struct Options {
  std::string address = "0.0.0.0";
  int osc_port = 10007;
  int http_port = 10008;
  int response_port = 10009;
  std::string response_host = "255.255.255.255";
  int timeout_ms = 200;
  bool verbose = false;
  std::string amplifier;    // amplifier.json
  std::string scheme;       // the DSP scheme in use
  std::string timedatectl;  // the program that sets the time zone
  std::string reboot;       // the board's reboot program
};

// Exits 0 for -v, 2 for -h and bad options.
Options ParseOptions(int argc, char** argv);

// The first value that cannot start, as the fatal text: "Address %s is not a valid IPv4 address",
// "Port %d is invalid, must be between 0 and 65535" (oscPort, httpPort, responsePort in this order),
// "Invalid timeout %d, should be in range [%d, %d] milliseconds".
basekit::Result<void> CheckOptions(const Options& options);

}  // namespace oscbridge
