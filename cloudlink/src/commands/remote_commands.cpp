#include "commands/remote_commands.h"

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "config/settings.h"

namespace cloudlink {

namespace {

// The parameter count a command takes; nothing else of them is checked.
bool TakesParameters(const Command& command, std::size_t count) { return command.Content.parms.size() == count; }

}  // namespace

RemoteCommands::RemoteCommands(CloudServices& services, SettingsHandler& settings,
                               std::function<void(const std::string&)> publish, std::function<void()> full_report,
                               basekit::Logger& log, basekit::Clock& clock)
    : services_(services),
      settings_(settings),
      publish_(std::move(publish)),
      full_report_(std::move(full_report)),
      log_(log),
      clock_(clock) {}

RemoteCommands::~RemoteCommands() { Stop(); }

void RemoteCommands::Start() {
  execution_task_ = std::jthread([this](std::stop_token stop) { CommandExecutionRoutine(stop); });
  notification_task_ = std::jthread([this](std::stop_token stop) { CommandExecutionNotificationRoutine(stop); });
  evaluation_task_ = std::jthread([this](std::stop_token stop) { EvaluateCommandsInProgressRoutine(stop); });
}

void RemoteCommands::Stop() {
  stopping_.request_stop();
  pending_.Close();
  completed_.Close();
  for (std::jthread* task : {&evaluation_task_, &execution_task_, &notification_task_}) {
    if (task->joinable()) {
      task->request_stop();
      task->join();
    }
  }
}

void RemoteCommands::ScheduleCommand(const std::string& name, std::vector<std::string> parms) {
  Command command{.Name = name, .Content = {.parms = std::move(parms), .retval = kCommandScheduled}};
  log_.Info("Scheduling new command : %+v", command);
  log_.Info("Notifying command start : %s", name);
  publish_(CommandDocument(name, command.Content));
  (void)pending_.Send(std::move(command), stopping_.get_token());
}

void RemoteCommands::AcknowledgeCommand(const std::string& name) {
  log_.Info("Acknowledge command \"%s\"", name);
  publish_(AcknowledgementDocument(name));
}

std::int64_t RemoteCommands::Execute(const Command& command) {
  const std::string& name = command.Name;
  if (name == "apply-device-preset") {
    return TakesParameters(command, 1) ? ApplyDevicePreset(command.Content.parms[0]) : kCommandBadParameters;
  }
  if (name == "refresh") {
    if (!TakesParameters(command, 0)) return kCommandBadParameters;
    full_report_();
    return kCommandDone;
  }
  if (name == "reboot") return TakesParameters(command, 0) ? RebootDevice() : kCommandBadParameters;
  if (name == "download-update") return TakesParameters(command, 0) ? DownloadUpdate() : kCommandBadParameters;
  return kCommandUnknown;
}

std::int64_t RemoteCommands::ApplyDevicePreset(const std::string& name) {
  if (!services_.device_preset) return kCommandFailed;
  return services_.device_preset->ApplyPreset(name) ? kCommandDone : kCommandFailed;
}

// The flag is set and the reboot program has run; the process may live on a while. The command
// stays in progress until the restart, whose first connection reports it done.
std::int64_t RemoteCommands::RebootDevice() {
  if (!services_.boardhal) return kCommandFailed;
  return services_.boardhal->RebootDevice() ? kCommandRunning : kCommandFailed;
}

std::int64_t RemoteCommands::DownloadUpdate() {
  UpkeeperClient* upkeeper = services_.upkeeper.get();
  if (!upkeeper) return kCommandFailed;
  auto offered = upkeeper->GetAvailableVersion();
  if (!offered || offered->empty()) return kCommandFailed;
  return upkeeper->DownloadUpdate() ? kCommandRunning : kCommandFailed;
}

void RemoteCommands::RecoverPendingCommandsAfterReboot() {
  log_.Info("Recovering pending commands");
  if (!settings_.GetRebootInProgress()) return;
  log_.Info("Notifying cloud about reboot command");
  if (!completed_.Send({.Name = "reboot", .Content = {.parms = {}, .retval = kCommandDone}}, stopping_.get_token())) {
    return;  // stopping: the flag stays for the next start
  }
  if (auto cleared = settings_.UpdateRebootInProgress(false); !cleared) {
    log_.Error("Cannot write configuration : %+v", cleared.error());
  }
}

std::vector<Command> RemoteCommands::InProgress() const {
  std::lock_guard lock(progress_mutex_);
  std::vector<Command> commands;
  commands.reserve(progress_.size());
  for (const auto& [name, command] : progress_) commands.push_back(command);
  return commands;
}

void RemoteCommands::CommandExecutionRoutine(std::stop_token stop) {
  while (true) {
    auto next = pending_.Receive(stop);
    if (!next) return;
    Command command = std::move(*next);
    log_.Info("Executing command %s, params %+v", command.Name, command.Content.parms);
    const std::int64_t result = Execute(command);
    log_.Info("Return value : %d", result);
    command.Content.retval = result;
    if (result < 0 || result == kCommandDone) {
      if (!completed_.Send(std::move(command), stop)) return;
    } else {
      std::lock_guard lock(progress_mutex_);
      progress_[command.Name] = std::move(command);
    }
  }
}

void RemoteCommands::CommandExecutionNotificationRoutine(std::stop_token stop) {
  while (true) {
    auto next = completed_.Receive(stop);
    if (!next) return;
    const Command& command = *next;
    log_.Info("Notifying completed command %s, params %+v, return %d", command.Name, command.Content.parms,
              command.Content.retval);
    const std::string document = CommandDocument(command.Name, command.Content);
    publish_(document);
    log_.Info("Command notified : %s", document);
  }
}

void RemoteCommands::EvaluateCommandsInProgressRoutine(std::stop_token stop) {
  do {
    EvaluateCommandsInProgress(stop);
  } while (clock_.SleepFor(kEvaluationPeriod, stop));
}

// The update daemon is asked outside the lock, so that no report waits for it.
void RemoteCommands::EvaluateCommandsInProgress(std::stop_token stop) {
  std::vector<Command> finished;
  for (Command command : InProgress()) {
    if (command.Name != "download-update" || !services_.upkeeper) continue;
    auto downloaded = services_.upkeeper->IsDeployDownloaded();
    if (downloaded && !*downloaded) continue;
    command.Content.retval = downloaded ? kCommandDone : kCommandFailed;
    finished.push_back(std::move(command));
  }
  for (Command& command : finished) {
    log_.Debug("Command %s completed, adding to completed channel", command.Name);
    const std::string name = command.Name;
    if (!completed_.Send(std::move(command), stop)) return;
    std::lock_guard lock(progress_mutex_);
    log_.Debug("Removing command %s from progress", name);
    progress_.erase(name);
  }
}

}  // namespace cloudlink
