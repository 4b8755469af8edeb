#pragma once
// The command line of peerscout.

namespace peerscout {

inline constexpr const char* kVersion = "0.0.2";
inline constexpr int kDefaultPort = 4569;

struct Options {
  int port = kDefaultPort;  // the gRPC port, on 127.0.0.1
  bool verbose = false;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace peerscout
