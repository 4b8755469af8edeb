/*
 * Declares netkeeper's command-line options with their defaults and help texts, then parses the
 * arguments into an Options value.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace netkeeperd {

Options ParseOptions(int argc, char** argv) {
  Options options;
  // argv[0] is read only when argc allows it, since a program can be started with no arguments at
  // all.
  basekit::OptionSet set(argc > 0 ? argv[0] : "netkeeper");
  set.String("port", &options.port, ":60066", "port");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.String("conf", &options.conf, "/etc/vantrel/configurations", "configuration files location");
  set.String("hostname-file", &options.hostname_file, "/etc/hostname", "host name file");
  set.String("forwarding", &options.forwarding, "/etc/sysctl.d/98-ipv4-custom-forwarding.conf",
             "IPv4 forwarding settings file");
  set.String("sysctl", &options.sysctl, "/sbin/sysctl", "sysctl program");
  set.String("connmanctl", &options.connmanctl, "/usr/bin/connmanctl", "connmanctl program");
  set.String("iw", &options.iw, "/usr/sbin/iw", "iw program");
  // Must come after all the declarations, which tie each option to a member of `options`. It ends
  // the process on a bad option.
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace netkeeperd
