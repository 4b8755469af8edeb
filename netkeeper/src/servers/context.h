#pragma once
// What both servers share: the state cache, the settings files, the daemon's life and its clock.

#include <stop_token>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "src/services/pubsub.h"
#include "src/settings/confmaster.h"

namespace netkeeperd::servers {

struct Shared {
  services::PubSub& cache;
  settings::ConfMaster& conf;
  std::stop_token daemon;  // ends at shutdown: the streams end with it
  basekit::Clock& clock;
  basekit::Logger& log;
};

// How long a stream's wait for its next snapshot lasts before it looks whether its client has gone.
inline constexpr std::chrono::milliseconds kStreamPoll{250};

}  // namespace netkeeperd::servers
