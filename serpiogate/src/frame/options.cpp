#include "frame/options.h"

#include "basekit/options.h"

namespace serpiogate {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "serpiogate");
  set.Int("port", &options.port, 80, "server http port");
  set.String("static", &options.static_folder, "/usr/lib64/plinthweb/", "static assets folder");
  set.Bool("swagger", &options.swagger, false, "serve swagger page");
  set.Bool("debug", &options.debug, false, "router debug mode");
  set.Int("workers", &options.workers, 64, "request handlers running at once, at most");
  set.Version(kVersion);
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace serpiogate
