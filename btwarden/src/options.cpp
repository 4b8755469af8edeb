#include "src/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/options.h"

namespace btwarden {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "btwarden");
  set.String("http", &options.http, "60000", "grpc server's http port");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.String("conf", &options.conf, "/etc/vantrel/configurations", "Configuration folder path");
  set.String("hciconfig", &options.hciconfig, "/usr/bin/hciconfig", "path of the hciconfig program");
  set.String("hci", &options.hci, "kernel",
             "how adapters are listed and powered: kernel (HCI sockets) or bus (BlueZ's objects)");
  set.String("default-pin", &options.default_pin, "804317",
             "pairing PIN used when the stored one has a wrong length and no serial number can be read");
  set.ParseOrExit(argc, argv);
  if (options.hci != "kernel" && options.hci != "bus") {
    std::fprintf(stderr, "invalid value \"%s\" for flag -hci: kernel or bus\n%s", options.hci.c_str(),
                 set.Usage().c_str());
    std::exit(2);
  }
  return options;
}

}  // namespace btwarden
