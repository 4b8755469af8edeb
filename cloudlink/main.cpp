// cloudlink: the device's link to the cloud portal. Serves its own contract to the gateway.

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "program/options.h"
#include "program/startup.h"

int main(int argc, char** argv) {
  const cloudlink::Options options = cloudlink::ParseOptions(argc, argv);
  basekit::Logger log;
  basekit::RealClock clock;
  return cloudlink::RunCloudlink(options, log, clock, cloudlink::SystemRandom);
}
