/*
 * Turns the command line into an Options holding the preset's path, /data/backup-preset.json
 * unless -p names another.
 */
#include "src/options.h"

#include "basekit/options.h"

namespace outfixer {

Options ParseOptions(int argc, char** argv) {
  Options options;
  basekit::OptionSet set(argc > 0 ? argv[0] : "outfixer");
  set.String("p", &options.preset, "/data/backup-preset.json", "preset to update");
  set.ParseOrExit(argc, argv);
  return options;
}

}  // namespace outfixer
