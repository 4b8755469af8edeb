#pragma once
// The state of systemhand and its operations, as the gRPC handlers and the automount task use them.
//
// Two locks keep the handlers and the automount task from interfering: the operation lock is held
// through each mount, unmount and settings change, and the settings lock guards the settings in
// force for the moment they are read or replaced. The settings and the status can thus be read while
// a slow mount runs. A mount's or unmount's notification is queued under the operation lock, so that
// subscribers hear of them in the order they happened, and waited for after it is released: a hub
// that does not answer holds up no other call.

#include <chrono>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "src/notificator.h"
#include "src/settings.h"
#include "src/smb.h"

namespace systemhand {

// What GetSmbStatus answers.
struct SmbStatusInfo {
  bool Mounted = false;
  std::string MountPoint;
};

// Automount tries the mount this many times, waiting this long after each failure.
inline constexpr int kAutomountAttempts = 3;
inline constexpr std::chrono::seconds kAutomountRetryDelay{5};
// A mount or unmount returns once its notification is sent, or after this long when the hub has not
// answered by then.
inline constexpr std::chrono::seconds kNotificationWait{2};

class SystemhandServer {
 public:
  // `configuration` is the settings in force at start; `configuration_path` is where changes go.
  SystemhandServer(std::string configuration_path, SystemConfiguration configuration, Smb smb,
                   Notificator& notificator, basekit::Logger& log, basekit::Clock& clock);
  ~SystemhandServer();  // stops the automount task
  SystemhandServer(const SystemhandServer&) = delete;
  SystemhandServer& operator=(const SystemhandServer&) = delete;

  // The settings in force, with an empty password.
  SmbConfiguration GetSmbConfiguration() const;

  // Checks the credentials, unmounts a mounted share, writes the credentials file, then puts the new
  // settings in force and saves them. An empty password keeps the one stored in the credentials
  // file. Never mounts and sends no notification.
  basekit::Result<void> SetSmbConfiguration(SmbConfiguration request);

  // Mounts the share with the settings in force and sends the connected notification; succeeds
  // whatever the hub does with it. Fails with the state error, "<mount point> already mounted" or the
  // mount step's error.
  basekit::Result<void> SmbMount();

  // Unmounts the share and sends the disconnected notification; succeeds whatever the hub does with
  // it. Fails with the state error, "<mount point> not mounted" or the unmount step's error.
  basekit::Result<void> SmbUmount();

  basekit::Result<SmbStatusInfo> GetSmbStatus() const;

  // Starts the automount task (once): up to three mount attempts with the settings in force at each
  // attempt, each failure logged at warning ("SMB automount : <error>") and followed by a 5 s wait on
  // the clock. No notification is sent.
  void StartAutomount();
  // Asks the task to stop and waits for it; a mount in progress is let finish.
  void StopAutomount();
  // Waits for the task to end by itself.
  void JoinAutomount();

 private:
  void Automount(std::stop_token stop);
  static void AwaitNotification(const std::shared_future<void>& sent);
  SmbConfiguration Settings() const;

  const std::string configuration_path_;
  const Smb smb_;
  Notificator& notificator_;
  basekit::Logger& log_;
  basekit::Clock& clock_;

  std::mutex operation_mutex_;
  mutable std::mutex settings_mutex_;
  SystemConfiguration configuration_;  // guarded by settings_mutex_

  std::mutex automount_mutex_;  // guards the thread's start, stop and join
  std::jthread automount_;
};

}  // namespace systemhand
