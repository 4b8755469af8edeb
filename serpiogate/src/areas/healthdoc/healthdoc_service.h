#pragma once
// HealthdocService: the gateway's client of the diagnostics daemon that runs beside the system
// (address key "HEALTHDOC"). Each operation makes its calls without deadline and returns the
// daemon's reply, or the failed call's status text. Unit names, actions, logger names, event ids
// and serial numbers go to the daemon as given: it judges them, and the gateway opens nothing by
// their names.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "areas/healthdoc/records.h"
#include "basekit/error.h"
#include "healthdoc.pb.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::healthdoc {

class HealthdocService {
 public:
  HealthdocService();
  ~HealthdocService();
  HealthdocService(const HealthdocService&) = delete;
  HealthdocService& operator=(const HealthdocService&) = delete;

  // Connects to the address of "HEALTHDOC"; fails only when the address table has none.
  basekit::Result<void> Init();

  // Keep the daemon's status and event streams open (5 s after a failed open, at once after an
  // end), each through a queue of 32 messages, and put each sample as a SystemStatusNotification,
  // each event as an EventNotification, into the hub's data queue. They stop with the service.
  void RelaySystemStatus(WebsocketGateway& hub);
  void RelayEvents(WebsocketGateway& hub);

  // ---- Events of the device and of the monitored devices ----
  basekit::Result<HealthdocEventsResponse> GetEvents();
  // One event by its id; every event when `id` is empty.
  basekit::Result<void> DeleteEvents(const std::string& id);
  basekit::Result<std::vector<EventNotification>> GetMonitorEvents(const std::vector<std::string>& serials);
  basekit::Result<void> MonitorDeleteEvent(const std::string& id);
  basekit::Result<void> MonitorDeleteEvents(const std::vector<std::string>& serials);

  // ---- The session logger ----
  basekit::Result<HealthdocLoggerResponse> GetLoggerStatus();
  basekit::Result<void> StartLogger(const LoggerSessionParametersDto& session);
  basekit::Result<void> StopLogger();
  basekit::Result<std::vector<HealthdocLogResponse>> GetLogs();
  basekit::Result<void> DeleteLogs();

  // ---- Units, versions, environment, change log, health, party mode ----
  basekit::Result<void> SystemdCommand(const std::string& unit, const std::string& action);
  basekit::Result<healthdocproto::Units> AllUnits();
  basekit::Result<healthdocproto::Units> InternalUnits();
  basekit::Result<healthdocproto::Versions> InternalVersions();
  basekit::Result<healthdocproto::Environ> Environment();
  basekit::Result<bool> SystemState();
  basekit::Result<bool> GetPartyMode();
  basekit::Result<void> SetPartyMode(bool on);
  // The change log, parsed as JSON of any shape; a text that is not JSON is the parser's error.
  basekit::Result<nlohmann::json> GetChangelog();

  // ---- Whole records of the second route form ----
  // True exactly when the daemon's health text is "true".
  basekit::Result<bool> GetHealthdoc_v2();
  basekit::Result<std::vector<EnvironmentVariableResponse>> GetHealthdocEnv_v2();
  // The change log decoded as a record; another shape is the decoder's error.
  basekit::Result<ReleaseNotesResponse> GetReleaseNotes_v2();
  // The units ("internal": the device's own; any other text: all) each with the version of the
  // first entry of its name; a failed versions call leaves every Version empty.
  basekit::Result<std::vector<SystemdServiceResponse>> GetHealthdocServices_v2(const std::string& type);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::healthdoc
