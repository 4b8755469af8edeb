#pragma once
// mqtt.json: the cloud link's own settings. One SettingsHandler owns the file for the life of the
// process: it loads the file once, answers every reader from memory, and rewrites the whole file at
// each change. The file carries the cloud endpoints, the report and heartbeat periods, and the
// reboot flag that must survive the restart it announces.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"

namespace basekit {
class Logger;
}
namespace jsontext {
class Writer;
}

namespace cloudlink {

inline constexpr std::string_view kSettingsPath = "/etc/vantrel/configurations/mqtt.json";

// The nine settings, in the order of the file's keys.
struct Configuration {
  std::string ApiBaseUrl = {};         // "apibaseurl": the cloud's device API, the bootstrap's base
  std::string BootstrapEndpoint = {};  // "bootstrapendpoint": appended to apibaseurl
  bool Heartbeat = false;              // "heartbeat": start the heartbeat task with the session
  std::int32_t HeartbeatInterval = 0;  // "heartbeatinterval", seconds
  bool RebootInProgress = false;       // "reboot-in-progress": a cloud reboot is under way
  std::int32_t ReportInterval = 0;     // "reportinterval", seconds between two state reports
  std::int32_t StartupDelay = 0;       // "startupdelay", seconds, kept for other programs
  bool UpdateInProgress = false;       // "update-in-progress": carried over, never changed here
  std::string Website = {};            // "website": the cloud's web portal

  bool operator==(const Configuration&) const = default;
};

void Encode(jsontext::Writer& out, const Configuration& configuration);
basekit::Result<void> Decode(const nlohmann::json& object, Configuration& configuration);

// The built-in settings. The two addresses are build settings of the installation.
const Configuration& DefaultConfiguration();

// The file's text as decoded, or why it cannot be used: not JSON, a value of the wrong type or out of
// its 32 bits, an address or the endpoint empty, a period not above 0.
basekit::Result<Configuration> ParseConfiguration(std::string_view text);

class SettingsHandler {
 public:
  // Loads the file at `path`. A missing file gives the built-in settings silently; a file that is
  // there but cannot be used gives them too, after a warning, and is kept aside as
  // "<path>.corrupt" so that the next save does not destroy what it held. Nothing else is written.
  explicit SettingsHandler(basekit::Logger& log, std::string path = std::string(kSettingsPath));

  std::string GetApiBaseUrl() const;
  std::string GetBootstrapEndpoint() const;
  bool GetHeartbeat() const;
  std::int32_t GetHeartbeatInterval() const;
  bool GetRebootInProgress() const;
  std::int32_t GetReportInterval() const;
  std::int32_t GetStartupDelay() const;
  bool GetUpdateInProgress() const;
  std::string GetWebsite() const;

  // Each sets one value, then saves the whole file and returns the save's error. The new value
  // stays in force even when the save fails. No range is checked here: the callers check.
  basekit::Result<void> UpdateHeartbeat(bool heartbeat);
  basekit::Result<void> UpdateRebootInProgress(bool in_progress);
  basekit::Result<void> UpdateReportInterval(std::int32_t seconds);
  basekit::Result<void> UpdateStartupDelay(std::int32_t seconds);
  basekit::Result<void> UpdateUpdateInProgress(bool in_progress);

 private:
  template <class T>
  basekit::Result<void> Update(T Configuration::*member, T value);
  // Replaces the file atomically; the lock is held by the caller.
  basekit::Result<void> SaveLocked() const;

  const std::string path_;
  mutable std::mutex mutex_;  // every getter and update; an update holds it through the write
  Configuration configuration_;
};

}  // namespace cloudlink
