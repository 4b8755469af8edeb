#pragma once
// The desired-state application: each value the cloud writes into the desired half of the shadow
// becomes a call on the daemon that owns it, and the outcome of every attempted change is filed
// under the key of its field, for the report that follows at once to mark it applied (100) or
// failed (-300). Commands in the same text go to the command machinery.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desired/readings.h"
#include "mqtt/cloud_services.h"
#include "mqtt/cloud_session.h"
#include "shadow/document.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

class RemoteCommands;
class SectionReaders;
class SettingsHandler;

// The output configuration of the previous report, none before the first; read under the
// report's lock.
using PreviousOutputConfiguration = std::function<std::optional<std::vector<StateOutputConfiguration>>()>;

class DesiredState final : public DesiredStateHandler {
 public:
  DesiredState(CloudServices& services, SectionReaders& readers, SettingsHandler& settings, RemoteCommands& commands,
               PreviousOutputConfiguration previous, basekit::Logger& log);

  // Reports the completion of a reboot that the restart finished.
  void OnConnected() override;
  // Handles the paths in a fixed order; no failure stops the others.
  ReportErrors ApplyRequestedState(const std::string& desired) override;

 private:
  void ApplyCommands(const DesiredJson& desired, ReportErrors& errors);
  void ApplyStandby(const DesiredJson& desired, ReportErrors& errors);
  void ApplyPresets(const DesiredJson& desired, ReportErrors& errors);
  void ApplyReportInterval(const DesiredJson& desired, ReportErrors& errors);
  void ApplyOutputConfiguration(const DesiredJson& desired, ReportErrors& errors);
  void ApplyPlayer(const DesiredJson& desired, ReportErrors& errors);
  void ApplyPlayerState(const std::string& wanted, ReportErrors& errors);
  void ApplySwitches(const DesiredJson& desired, ReportErrors& errors);
  void ApplyRouting(const DesiredJson& desired, ReportErrors& errors);
  void ApplyVolumes(const DesiredJson& desired, ReportErrors& errors);

  CloudServices& services_;
  SectionReaders& readers_;
  SettingsHandler& settings_;
  RemoteCommands& commands_;
  const PreviousOutputConfiguration previous_;
  basekit::Logger& log_;
};

}  // namespace cloudlink
