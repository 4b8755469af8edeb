/*
 * Runs the mount, unmount and settings operations one at a time and keeps the settings in force.
 * Handlers and the automount thread meet at operation_mutex_; settings_mutex_ is held only to copy
 * or replace the settings. Where both are needed, the operation lock is taken first, and keeping
 * that order prevents a deadlock. Successful mounts and unmounts requested by a caller queue a
 * notification before the operation lock is released.
 */
#include "src/server.h"

#include <algorithm>

#include "basekit/format.h"
#include "handler.pb.h"

namespace systemhand {

SystemhandServer::SystemhandServer(std::string configuration_path, SystemConfiguration configuration, Smb smb,
                                   Notificator& notificator, basekit::Logger& log, basekit::Clock& clock)
    : configuration_path_(std::move(configuration_path)),
      smb_(std::move(smb)),
      notificator_(notificator),
      log_(log),
      clock_(clock),
      configuration_(std::move(configuration)) {}

SystemhandServer::~SystemhandServer() { StopAutomount(); }

// Returns a copy, so callers use the settings without holding the lock.
SmbConfiguration SystemhandServer::Settings() const {
  std::lock_guard lock(settings_mutex_);
  return configuration_.Smb;
}

// The password is cleared in the copy only; the settings in force keep theirs.
SmbConfiguration SystemhandServer::GetSmbConfiguration() const {
  SmbConfiguration smb = Settings();
  smb.Password.clear();
  return smb;
}

basekit::Result<void> SystemhandServer::SetSmbConfiguration(SmbConfiguration request) {
  // Refused before anything is unmounted or written: bad input loses nothing.
  if (auto checked = CheckCredentials(request); !checked) return checked;
  // A share typed as \\host\share is stored as //host/share.
  std::ranges::replace(request.RemotePath, '\\', '/');

  std::lock_guard operation(operation_mutex_);
  // The settings are read back without their password, so settings written back as they were read
  // come with an empty one: that keeps the stored password rather than wiping it.
  if (request.Password.empty()) request.Password = smb_.StoredPassword();
  // A failed state check or unmount does not stop the change of settings.
  if (auto mounted = smb_.SmbState(); mounted && *mounted) (void)smb_.SmbUmount();
  // Written before the settings are replaced: if it fails, the old settings stay in force and on
  // disk.
  if (auto written = smb_.SmbWriteCredentials(request); !written) return written;
  SystemConfiguration saved;
  {
    std::lock_guard lock(settings_mutex_);
    configuration_.Smb = std::move(request);
    // Saved from a copy, so that readers of the settings do not wait for the disk.
    saved = configuration_;
  }
  return Save(saved, configuration_path_);
}

// The check and the mount share one hold of the operation lock, so no other call can mount in
// between. The early returns leave before anything is queued, so a failure sends no notification.
basekit::Result<void> SystemhandServer::SmbMount() {
  std::shared_future<void> sent;
  {
    std::lock_guard operation(operation_mutex_);
    auto mounted = smb_.SmbState();
    if (!mounted) return basekit::Fail(mounted.error());
    if (*mounted) return basekit::Fail(basekit::Format("%s already mounted", smb_.MountPoint()));
    if (auto mount = smb_.SmbMount(Settings()); !mount) return mount;
    sent = notificator_.Notify(MountNotification(true));
  }
  AwaitNotification(sent);
  return {};
}

basekit::Result<void> SystemhandServer::SmbUmount() {
  std::shared_future<void> sent;
  {
    std::lock_guard operation(operation_mutex_);
    auto mounted = smb_.SmbState();
    if (!mounted) return basekit::Fail(mounted.error());
    if (!*mounted) return basekit::Fail(basekit::Format("%s not mounted", smb_.MountPoint()));
    if (auto umount = smb_.SmbUmount(); !umount) return umount;
    sent = notificator_.Notify(MountNotification(false));
  }
  AwaitNotification(sent);
  return {};
}

void SystemhandServer::AwaitNotification(const std::shared_future<void>& sent) {
  // Only the wait is cut short: the notification still goes out when the hub answers late.
  (void)sent.wait_for(kNotificationWait);
}

basekit::Result<SmbStatusInfo> SystemhandServer::GetSmbStatus() const {
  auto mounted = smb_.SmbState();
  if (!mounted) return basekit::Fail(mounted.error());
  return SmbStatusInfo{*mounted, smb_.MountPoint()};
}

// A task that has ended stays joinable until it is joined, so a second start does nothing until
// StopAutomount or JoinAutomount has run.
void SystemhandServer::StartAutomount() {
  std::lock_guard lock(automount_mutex_);
  if (automount_.joinable()) return;
  automount_ = std::jthread([this](std::stop_token stop) { Automount(stop); });
}

// Joining under automount_mutex_ cannot deadlock, because the task never takes that lock.
void SystemhandServer::StopAutomount() {
  std::lock_guard lock(automount_mutex_);
  if (!automount_.joinable()) return;
  automount_.request_stop();
  automount_.join();
}

void SystemhandServer::JoinAutomount() {
  std::lock_guard lock(automount_mutex_);
  if (automount_.joinable()) automount_.join();
}

void SystemhandServer::Automount(std::stop_token stop) {
  for (int attempt = 0; attempt < kAutomountAttempts && !stop.stop_requested(); ++attempt) {
    basekit::Result<void> mount;
    {
      // Locked for each attempt and not across the wait, so that handlers can work between two
      // attempts, and a settings change made then is used by the next one.
      std::lock_guard operation(operation_mutex_);
      mount = smb_.SmbMount(Settings());
    }
    if (mount) return;
    log_.Warning("SMB automount : %+v", mount.error());
    // Three failed attempts wait 3 * 5 s = 15 s in all, the last wait included; a stop request
    // ends the task here.
    if (!clock_.SleepFor(kAutomountRetryDelay, stop)) return;
  }
}

}  // namespace systemhand
