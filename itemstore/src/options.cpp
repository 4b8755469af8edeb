#include "src/options.h"

#include "basekit/options.h"

namespace itemstore {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "itemstore");
  set.String("http", &options.http, "9878", "grpc server's http port");
  set.String("db", &options.db, "/data/itemstore.db", "db file location");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace itemstore
