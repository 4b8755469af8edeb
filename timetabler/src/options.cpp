/*
 * Declares the command-line options with their defaults and fills an Options from the arguments.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace timetabler {

Options ParseOptions(int argc, char** argv) {
  Options o;
  basekit::OptionSet set(argc > 0 ? argv[0] : "timetabler");
  // The range is checked by main after parsing, which refuses ports outside 0 to 65535.
  set.Int("http", &o.http, 23449, "gRPC service port");
  set.Version(kVersion);
  set.Bool("verbose", &o.verbose, false, "show additional logs to console");
  set.String("config", &o.config, "/etc/vantrel/configurations/timetabler.json", "the stories file");
  set.ParseOrExit(argc, argv);
  return o;
}

}  // namespace timetabler
