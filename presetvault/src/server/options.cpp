#include "server/options.h"

#include <cstdio>
#include <cstdlib>

#include "basekit/options.h"
#include "store/preset_store.h"

namespace presetvault {

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool version = false;
  basekit::OptionSet set(argc > 0 ? argv[0] : "presetvault");
  set.String("http", &options.http, "8585", "grpc server's http port");
  set.String("conf", &options.conf, kDefaultSettingsPath, "grpc server's configuration file");
  set.String("presets", &options.presets, std::string(kDefaultPresetFolder), "folder of the device preset files");
  set.String("backup", &options.backup, std::string(kDefaultBackupFolder), "folder of the backup preset file");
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

}  // namespace presetvault
