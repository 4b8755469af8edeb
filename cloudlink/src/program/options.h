#pragma once
// The command line of cloudlink.

#include <string>

namespace cloudlink {

inline constexpr const char* kVersion = "2.4.1";

struct Options {
  std::string http;            // port, or host:port, of the gRPC server
  bool verbose = false;        // debug lines instead of warnings and errors only
  bool debug = false;          // the MQTT library's own lines into the log
  bool telemetry = false;      // keep the message figures in the telemetry file
  bool heartbeat = false;      // send the periodic heartbeat message; stored in mqtt.json at every start
  std::string conf;            // the configuration folder (mqtt.json and the section files)
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace cloudlink
