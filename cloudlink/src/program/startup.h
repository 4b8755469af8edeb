#pragma once
// The start-up of cloudlink, from its parsed options to serving its contract until a signal.

#include "program/options.h"
#include "program/random.h"
#include "service/cloudlink_service.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

// Runs the program: logging, the short random wait, the heartbeat setting, the telemetry switch, the
// server, and the bootstrap task, which builds the cloud client with `factory` once it succeeded.
// Returns the exit status once SIGINT or SIGTERM stopped it; a fatal start-up error ends the process
// with its log line.
int RunCloudlink(const Options& options, basekit::Logger& log, basekit::Clock& clock, const RandomSource& random,
                 const CloudClientFactory& factory = {});

}  // namespace cloudlink
