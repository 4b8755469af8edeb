#include "reports/heartbeat.h"

#include "basekit/clock.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "config/settings.h"
#include "shadow/document.h"

namespace cloudlink {

std::chrono::seconds HeartbeatPeriod(std::int32_t setting) {
  return std::chrono::seconds(setting < 1 || setting > 3600 ? 30 : setting);
}

std::string HeartbeatDocument(std::int64_t unix_seconds) {
  return basekit::Format("{ \"state\": { \"reported\": { \"client\": { \"heartbeat\": %d } } } }", unix_seconds);
}

void RunHeartbeat(const SettingsHandler& settings, basekit::Clock& clock, basekit::Logger& log,
                  const std::function<void(const std::string&)>& publish, std::stop_token stop) {
  while (clock.SleepFor(HeartbeatPeriod(settings.GetHeartbeatInterval()), stop)) {
    const std::int64_t now = UnixTimestamp(clock);
    log.Info("Heartbeat : %d", now);
    publish(HeartbeatDocument(now));
  }
}

}  // namespace cloudlink
