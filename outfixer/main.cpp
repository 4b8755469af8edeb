// outfixer: resets every channel of a stored device preset that names a retired loudspeaker preset,
// takes the channels' states from the preset's PBTL list, and writes the preset back.

#include <iostream>

#include "basekit/logger.h"
#include "src/fixer.h"
#include "src/options.h"

int main(int argc, char** argv) {
  const outfixer::Options options = outfixer::ParseOptions(argc, argv);
  basekit::Logger log;
  const int status = outfixer::Fix(options.preset, std::cout, log);
  std::cout.flush();
  return status;
}
