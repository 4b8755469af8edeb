#pragma once
// Remote commands: the cloud writes a command into the desired half of the shadow, the device runs
// it on a task of its own and reports its start, its progress and its outcome under the same name
// in the reported half, and clears the entry once the cloud has acknowledged the outcome. A reboot
// survives the restart it causes through the settings' reboot flag: its completion is reported at
// the first connection after the restart.
//
// Commands run one at a time, in the order scheduled. Both queues are rendezvous channels: the
// scheduler waits until the execution task takes the command, and the execution and evaluation
// tasks wait until the notification task takes the outcome, which it only encodes and publishes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/format.h"
#include "commands/documents.h"
#include "mqtt/cloud_services.h"
#include "reports/state_report.h"
#include "shadow/document.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

class SettingsHandler;

// Command results.
inline constexpr std::int64_t kCommandScheduled = 0;
inline constexpr std::int64_t kCommandRunning = 50;
inline constexpr std::int64_t kCommandDone = 100;
inline constexpr std::int64_t kCommandFailed = -100;
inline constexpr std::int64_t kCommandBadParameters = -400;
inline constexpr std::int64_t kCommandUnknown = -500;

// %+v of a command: {Name:refresh Content:{Parms:[] Retval:0}}.
inline basekit::Fields FormatFields(const CommandContent& content) {
  return {{"Parms", content.parms}, {"Retval", content.retval}};
}
inline basekit::Fields FormatFields(const Command& command) {
  return {{"Name", command.Name}, {"Content", command.Content}};
}

class RemoteCommands final : public CommandProgress {
 public:
  static constexpr std::chrono::seconds kEvaluationPeriod{2};

  // `publish` sends a document on the update topic; `full_report` sends one full state report.
  RemoteCommands(CloudServices& services, SettingsHandler& settings, std::function<void(const std::string&)> publish,
                 std::function<void()> full_report, basekit::Logger& log, basekit::Clock& clock);
  ~RemoteCommands() override;
  RemoteCommands(const RemoteCommands&) = delete;
  RemoteCommands& operator=(const RemoteCommands&) = delete;

  // Starts the execution, notification and evaluation tasks, in this order.
  void Start();
  // Closes both queues and ends the three tasks; a scheduler still waiting gives up. Safe to call
  // more than once.
  void Stop();

  // Publishes the start document (retval 0), then waits until the execution task takes the
  // command. The start goes out first so that it always comes before the command's completion.
  void ScheduleCommand(const std::string& name, std::vector<std::string> parms);
  // Publishes the acknowledgement document.
  void AcknowledgeCommand(const std::string& name);
  // Runs the command and gives its result: 100, 50 (still running), -100, -400 or -500.
  std::int64_t Execute(const Command& command);
  // At every connection: when the reboot flag is set, queues the completion of "reboot" with 100
  // and clears the flag.
  void RecoverPendingCommandsAfterReboot();

  // The commands still running, by name.
  std::vector<Command> InProgress() const override;

 private:
  void CommandExecutionRoutine(std::stop_token stop);
  void CommandExecutionNotificationRoutine(std::stop_token stop);
  void EvaluateCommandsInProgressRoutine(std::stop_token stop);
  void EvaluateCommandsInProgress(std::stop_token stop);
  std::int64_t ApplyDevicePreset(const std::string& name);
  std::int64_t RebootDevice();
  std::int64_t DownloadUpdate();

  CloudServices& services_;
  SettingsHandler& settings_;
  const std::function<void(const std::string&)> publish_;
  const std::function<void()> full_report_;
  basekit::Logger& log_;
  basekit::Clock& clock_;

  basekit::Channel<Command> pending_;    // to the execution task
  basekit::Channel<Command> completed_;  // to the notification task
  std::stop_source stopping_;            // for the waits of callers outside the three tasks

  mutable std::mutex progress_mutex_;  // never held while waiting on a queue
  std::map<std::string, Command> progress_;

  std::jthread execution_task_;
  std::jthread notification_task_;
  std::jthread evaluation_task_;
};

}  // namespace cloudlink
