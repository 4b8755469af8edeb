#include "src/options.h"

#include "basekit/options.h"
#include "src/composite.h"

namespace confhub {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "confhub");
  set.String("http", &options.http, "5000", "grpc server's http port");
  set.String("conf", &options.conf, "/etc/vantrel/configurations/", "configuration files location");
  set.String("blob", &options.blob, "/etc/vantrel/blob", "blob data file location");
  // The board's file stays the default; the tests and the development stack save it elsewhere.
  set.String("composite", &options.composite, std::string(kCompositeLocation), "composite configuration file location");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace confhub
