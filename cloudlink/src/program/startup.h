#pragma once
// The start-up of cloudlink, from its parsed options to serving its contract until a signal.

#include <functional>

#include "program/options.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

// A whole number drawn uniformly from `low` to `high`, both included.
using RandomSource = std::function<int(int low, int high)>;

// Runs the program: logging, the short random wait, the heartbeat setting, the telemetry switch, the
// server. Returns the exit status once SIGINT or SIGTERM stopped it; a fatal start-up error ends the
// process with its log line.
int RunCloudlink(const Options& options, basekit::Logger& log, basekit::Clock& clock, const RandomSource& random);

// Draws from a generator seeded once from the system.
int SystemRandom(int low, int high);

}  // namespace cloudlink
