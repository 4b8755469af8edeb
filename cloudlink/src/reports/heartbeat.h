#pragma once
// The heartbeat: a small document of its own on the update topic, once every heartbeat interval,
// so that the cloud sees the device alive between state reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

class SettingsHandler;

// The setting, or 30 s when it is below 1 or above 3600.
std::chrono::seconds HeartbeatPeriod(std::int32_t setting);

// { "state": { "reported": { "client": { "heartbeat": <seconds since 1970> } } } }
std::string HeartbeatDocument(std::int64_t unix_seconds);

// Until `stop`: sleeps one period (the setting read anew each time), then logs "Heartbeat : %d" and
// publishes the document through `publish`.
void RunHeartbeat(const SettingsHandler& settings, basekit::Clock& clock, basekit::Logger& log,
                  const std::function<void(const std::string&)>& publish, std::stop_token stop);

}  // namespace cloudlink
