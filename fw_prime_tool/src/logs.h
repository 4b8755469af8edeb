#pragma once
// The tool's two logs, both on standard error: the plain one (date and time, no level) for fatal
// stops and release searches, and the leveled one for everything else.

#include "basekit/logger.h"

namespace fwprime {

struct Logs {
  basekit::Logger plain{basekit::LogStyle::kPlain};
  basekit::Logger leveled{basekit::LogStyle::kLeveled};
};

}  // namespace fwprime
