#include "server/options.h"

#include "basekit/options.h"
#include "store/preset_store.h"

namespace presetvault {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "presetvault");
  set.String("http", &options.http, "8585", "grpc server's http port");
  set.String("conf", &options.conf, kDefaultSettingsPath, "grpc server's configuration file");
  set.String("presets", &options.presets, std::string(kDefaultPresetFolder), "folder of the device preset files");
  set.String("backup", &options.backup, std::string(kDefaultBackupFolder), "folder of the backup preset file");
  set.Version(kVersion);
  set.Bool("verbose", &options.verbose, false, "show additional logs to console");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace presetvault
