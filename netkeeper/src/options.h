#pragma once
// The command line of netkeeper. The board's fixed paths and programs are the defaults; tests and the
// development stack give their own.

#include <string>

namespace netkeeperd {

// The version -v prints.
inline constexpr const char* kVersion = "1.2.6";

struct Options {
  std::string port;            // the gRPC listen address; a bare port or ":port" listens on loopback
  bool verbose = false;
  std::string conf;            // the configuration folder
  std::string hostname_file;   // the host name file
  std::string forwarding;      // the IPv4 forwarding drop-in file
  std::string sysctl;
  std::string connmanctl;
  std::string iw;
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace netkeeperd
