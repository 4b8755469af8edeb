#pragma once
// State reports: the reported half of the shadow document, gathered afresh from the settings, the
// section files and the other daemons, each writable field marked with the outcome of the cloud's
// last change, and, in diff mode, only what changed since the previous report.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "mqtt/cloud_services.h"
#include "shadow/document.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

class SectionReaders;
class SettingsHandler;

// The commands still running, reported with every document; filled by the commands machinery.
class CommandProgress {
 public:
  virtual ~CommandProgress() = default;
  virtual std::vector<Command> InProgress() const = 0;
};

// -300 when `errors` holds `key` with an error, else 100.
std::int64_t Retval(const ReportErrors& errors, const std::string& key);

// The report's text: {"state":{"reported":...}} of `now`, without the unchanged paths when a
// previous report is given, then the commands in progress. `out_channels` bounds the routing
// compared. Fails only when the data cannot be encoded.
basekit::Result<std::string> ReportText(const DeviceData& now, const DeviceData* previous, std::int64_t out_channels,
                                        const std::vector<Command>& commands, basekit::Logger& log);

// True when the text's `state.reported` has at least one key.
bool ReportHasContent(const std::string& text);

class StateReports final : public StateReporter {
 public:
  static constexpr std::chrono::seconds kForcedReport{900};

  // `publish` sends the text on the update topic.
  StateReports(SectionReaders& readers, SettingsHandler& settings, CloudServices& services, std::string serial,
               std::function<void(const std::string&)> publish, basekit::Logger& log, basekit::Clock& clock);

  void SendStateReport(bool diff, const ReportErrors& errors) override;
  void SetCommands(const CommandProgress* commands) { commands_ = commands; }

  // The data of a report, every source read once.
  DeviceData Gather(const ReportErrors& errors);

  // `outputConfiguration.applied` of the previous report, none before the first.
  std::optional<std::vector<StateOutputConfiguration>> PreviousOutputConfiguration();

 private:
  SectionReaders& readers_;
  SettingsHandler& settings_;
  CloudServices& services_;
  const std::string serial_;
  const std::function<void(const std::string&)> publish_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  const CommandProgress* commands_ = nullptr;

  std::mutex mutex_;  // the comparison, the commands read and the replacement of the baseline
  std::optional<DeviceData> previous_;
  basekit::Clock::Steady::time_point last_sent_;
};

}  // namespace cloudlink
