#pragma once
// The notification receiver: every notification of the notification service may make a diff
// report, at most one per 10 s, so that a burst of changes costs one report.

#include <chrono>
#include <functional>
#include <stop_token>

#include "basekit/clock.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

class NotificatorClient;

// A notification makes a report only when more than 10 s have passed since the last one that did
// (or since the throttle was made); the others are dropped, not deferred.
class NotificationThrottle {
 public:
  static constexpr std::chrono::seconds kQuiet{10};

  explicit NotificationThrottle(const basekit::Clock& clock) : clock_(clock), last_(clock.Now()) {}

  // True when this notification makes a report. Called by the receiver's task alone.
  bool Admit();

 private:
  const basekit::Clock& clock_;
  basekit::Clock::Steady::time_point last_;
};

// Until `stop`: reads the notification stream, calling `report` for each notification the throttle
// admits; after the stream ends, fails or cannot be opened, logs "Connection closed, trying to
// restore connection in 10 sec" and opens it again 10 s later. `stop` cancels an open stream.
void RunNotificationReceiver(NotificatorClient& notificator, NotificationThrottle& throttle, basekit::Clock& clock,
                             basekit::Logger& log, const std::function<void()>& report, std::stop_token stop);

}  // namespace cloudlink
