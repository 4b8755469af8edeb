#include "program/options.h"

#include "basekit/options.h"
#include "confsections/section_file.h"
#include "telemetry/statistics.h"

namespace cloudlink {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "cloudlink");
  set.String("http", &options.http, "8686", "grpc server's http port");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.Bool("debug", &options.debug, false, "show the MQTT library's console logs");
  set.Bool("telemetry", &options.telemetry, false, "save usage statistics on file");
  set.Bool("heartbeat", &options.heartbeat, false, "send a periodic heartbeat MQTT message");
  // The board's folder stays the default; the tests and the development stack give their own.
  set.String("conf", &options.conf, std::string(confsections::kDefaultFolder), "configuration files location");
  set.String("bootstrap-cert", &options.bootstrap_certificate, kBootstrapCertificatePath,
             "certificate presented to the cloud's device API");
  set.String("bootstrap-key", &options.bootstrap_key, kBootstrapKeyPath, "private key of that certificate");
  set.String("trust", &options.trust_anchors, kTrustAnchorsPath, "certificates the cloud's servers must chain to");
  set.String("telemetry-file", &options.telemetry_file, std::string(kTelemetryPath), "file of the usage statistics");
  set.String("reboot-program", &options.reboot_program, "/usr/bin/umount-and-reboot.sh",
             "program run on the cloud's reboot command");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace cloudlink
