// presetsync: replaces each factory preset of the upper overlay folder with the lower folder's file
// of the same name when the lower one has a greater revision; custom presets are left alone.

#include "basekit/logger.h"
#include "src/options.h"
#include "src/sync.h"

int main(int argc, char** argv) {
  const presetsync::Options options = presetsync::ParseOptions(argc, argv);
  basekit::Logger log;
  if (options.verbose) log.SetLevel(basekit::LogLevel::kDebug);
  return presetsync::Sync(options.lower, options.upper, log).status;
}
