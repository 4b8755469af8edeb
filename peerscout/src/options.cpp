/*
 * Registers the flags with an OptionSet that writes straight into an Options, so its fields are
 * final once ParseOrExit returns.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace peerscout {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "peerscout");
  set.Int("port", &options.port, kDefaultPort, "gRPC service port");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace peerscout
