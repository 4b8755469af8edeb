#pragma once
// The command line of cloudlink.

#include <string>

namespace cloudlink {

inline constexpr const char* kVersion = "2.4.1";

// Where the installation keeps the identity every device presents to the cloud's device API, and the
// certificates the cloud's servers are checked against (the system's roots).
inline constexpr const char* kBootstrapCertificatePath = "/etc/vantrel/cloud/bootstrap-certificate.pem";
inline constexpr const char* kBootstrapKeyPath = "/etc/vantrel/cloud/bootstrap-key.pem";
inline constexpr const char* kTrustAnchorsPath = "/etc/ssl/certs/ca-certificates.crt";

struct Options {
  std::string http;            // port, or host:port, of the gRPC server
  bool verbose = false;        // debug lines instead of warnings and errors only
  bool debug = false;          // the MQTT library's own lines into the log
  bool telemetry = false;      // keep the message figures in the telemetry file
  bool heartbeat = false;      // send the periodic heartbeat message; stored in mqtt.json at every start
  std::string conf;            // the configuration folder (mqtt.json and the section files)
  std::string bootstrap_certificate;  // the shared bootstrap identity, PEM
  std::string bootstrap_key;
  std::string trust_anchors;   // PEM certificates the cloud's servers must chain to
  std::string telemetry_file;  // where the message figures are kept with -telemetry
  std::string reboot_program;  // run on the cloud's reboot command
};

// Parses argv. Prints the version and exits 0 for -v; prints the error and the usage and exits 2 for
// a bad option or -h.
Options ParseOptions(int argc, char** argv);

}  // namespace cloudlink
