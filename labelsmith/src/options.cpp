/*
 * Binds each command-line flag to a field of one Options value, with its default, then parses argv
 * into them, so flags must be registered before ParseOrExit runs.
 */
#include "src/options.h"

#include "basekit/options.h"
#include "src/recovery.h"

namespace labelsmith {

Options ParseOptions(int argc, char** argv) {
  Options options;
  // argv may be empty, so argv[0] is read only when argc is positive.
  basekit::OptionSet set(argc > 0 ? argv[0] : "labelsmith");
  set.String("http", &options.http, "9876", "grpc server's http port");
  set.String("labels", &options.labels, std::string(kDefaultLabelsPath), "labels file");
  set.String("dsp", &options.dsp, std::string(kDefaultDspPath), "DSP configuration file naming the default label set");
  set.String("defaults", &options.defaults, std::string(kDefaultSetsFolder), "folder of the default label sets");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace labelsmith
