// ndi-relay: the NDI audio streamer. Finds NDI sources, plays the chosen one, and is steered over
// gRPC (NdiService). NDI travels over loopndi, our own loopback transport, whose registry folder is
// LOOPNDI_REGISTRY (default /tmp/loopndi).

#include "basekit/clock.h"
#include "loopndi/registry.h"
#include "src/logger.h"
#include "src/loop_library.h"
#include "src/streamer.h"

int main(int argc, char** argv) {
  basekit::RealClock clock;
  ndirelay::Logger logger(clock);
  ndirelay::LoopLibrary library(loopndi::RegistryFolder());
  return ndirelay::RunStreamer({argv + 1, argv + argc}, library, logger, clock, ndirelay::Logger::StandardOutput);
}
