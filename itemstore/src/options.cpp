#include "src/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/options.h"

namespace itemstore {

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool version = false;
  basekit::OptionSet set(argc > 0 ? argv[0] : "itemstore");
  set.String("http", &options.http, "9878", "grpc server's http port");
  set.String("db", &options.db, "/data/itemstore.db", "db file location");
  set.Bool("v", &version, false, "prints current version");
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  if (version) {
    std::printf("%s\n", kVersion);
    std::fflush(stdout);
    std::exit(0);
  }
  return options;
}

}  // namespace itemstore
