#pragma once
// The walk over the upper folder: each factory preset that the lower folder also holds is replaced
// by the lower file when the lower revision is greater, unless the upper file is a custom preset.

#include <string>
#include <vector>

#include "basekit/logger.h"

namespace presetsync {

struct SyncResult {
  int status = 0;                     // 1 when the upper folder could not be listed
  std::vector<std::string> updated;   // the names of the upper files replaced, in walk order
};

// A preset whose GUID is this or more is the user's own, never replaced.
inline constexpr float kFirstCustomGuid = 1000;

SyncResult Sync(const std::string& lower, const std::string& upper, basekit::Logger& log);

}  // namespace presetsync
