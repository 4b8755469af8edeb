#pragma once
// The clients of the other daemons: the Bluetooth manager, the device preset service, the media
// player, the labels service, the update daemon and the notification service. Each is made once,
// shared by every task, holds nothing but its connection, puts a 5 s deadline on every call (60 s on
// a preset apply), logs a failure in its own words and returns it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"

namespace basekit {
class Logger;
}
namespace rpc {
struct StreamOutcome;
}
namespace grpc {
class ClientContext;
}

namespace cloudlink {

struct BluetoothAdapter {
  std::string Name = {};
  std::string Alias = {};
  bool Powered = false;
  bool Discoverable = false;
};

class BTWardenClient {
 public:
  BTWardenClient(const std::string& address, basekit::Logger& log);
  ~BTWardenClient();
  basekit::Result<BluetoothAdapter> GetAdapterStatus();
  basekit::Result<void> SetDiscoverable(bool discoverable);
  basekit::Result<void> SetAlias(const std::string& alias);

 private:
  struct Stub;
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

class DevicePresetClient {
 public:
  DevicePresetClient(const std::string& address, basekit::Logger& log);
  ~DevicePresetClient();
  // Stores the device's present state as a new preset of that name, under a free GUID.
  basekit::Result<void> CreatePreset(const std::string& name);
  // The stored presets' names, in the service's order.
  basekit::Result<std::vector<std::string>> ListPresets();
  // Of several presets named alike, these act on the last one listed. The apply takes the preset's
  // own audio sections and the output configuration, labels, AES and player system sections.
  basekit::Result<void> ApplyPreset(const std::string& name);
  basekit::Result<void> DeletePreset(const std::string& name);

 private:
  struct Stub;
  basekit::Result<std::int32_t> GuidOf(const std::string& name);
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

struct PlayerStatus {
  std::string State = {};  // "play", "pause" or "stop"
  std::int64_t Volume = 0;
  std::int64_t Seek = 0;
};

struct PlayerTrack {
  std::string Title = {};  // at most 128 bytes, then "..."
  std::int64_t Duration = 0;
};

class TuneplayClient {
 public:
  TuneplayClient(const std::string& address, basekit::Logger& log);
  ~TuneplayClient();
  basekit::Result<void> Play();
  basekit::Result<void> Stop();
  // Resumes playing when `resume` is true, else pauses (the player's own flag is the opposite).
  basekit::Result<void> PlayPause(bool resume);
  // Each word's first letter upper-cased, "usb" as "USB"; an empty mode is refused with no call.
  basekit::Result<void> SetMode(const std::string& mode);
  // 0 to 100; anything else is refused with no call.
  basekit::Result<void> SetVolume(std::int64_t volume);
  basekit::Result<void> SetSeek(std::int64_t position);
  basekit::Result<void> Next();
  basekit::Result<void> Previous();
  basekit::Result<std::string> GetPlayerState();
  basekit::Result<std::string> GetPlayerMode();
  basekit::Result<PlayerStatus> GetPlayerStatus();
  basekit::Result<PlayerTrack> GetCurrentTrack();
  // The number of files in the play list.
  basekit::Result<std::int64_t> GetPlaylistInfo();

 private:
  struct Stub;
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

// The player's mode as the player wants it: "usb" is "USB", else each word's first letter upper-cased.
std::string PlayerModeName(const std::string& mode);

class LabelsmithClient {
 public:
  LabelsmithClient(const std::string& address, basekit::Logger& log);
  ~LabelsmithClient();
  // One label per channel of a DSP volume section: OUTPUT from the outputs of "MATRIX", INPATCH from
  // the inputs of "INPATCH", INPUT from its outputs. Without an answer, or for another section, the
  // backup labels.
  std::vector<std::string> GetVolumeSectionLabels(const std::string& section);

 private:
  struct Stub;
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

// "1" to "8", whatever the channel count.
std::vector<std::string> GetBackupLabels();
// A label's text, cut at 16 bytes with "..." after; a label without text is its 1-based position.
std::vector<std::string> LabelsmithLabelsToStringArray(const std::vector<std::vector<std::string>>& labels);

class UpkeeperClient {
 public:
  UpkeeperClient(const std::string& address, basekit::Logger& log);
  ~UpkeeperClient();
  basekit::Result<std::string> GetVersion();
  // "" when nothing is on offer.
  basekit::Result<std::string> GetAvailableVersion();
  basekit::Result<bool> IsDeployDownloaded();
  basekit::Result<void> DownloadUpdate();
  // Installs only a downloaded update: "OTA package not downloaded" otherwise, with no further call.
  basekit::Result<void> InstallUpdate();

 private:
  struct Stub;
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

struct Notification {
  enum class Level { kLow = 0, kMid = 1, kHigh = 2 };
  std::string MessageType = {};
  std::string Path = {};
  std::string ValueType = {};
  std::string Value = {};
  std::string Subsystem = {};
  Level Priority = Level::kLow;
};

class NotificatorClient {
 public:
  NotificatorClient(const std::string& address, basekit::Logger& log);
  ~NotificatorClient();
  basekit::Result<void> SendNotification(const Notification& notification);
  // One pass of the notification stream on this client's connection, for a stream follower: every
  // notification that arrives is handed to `on_notification`.
  std::function<rpc::StreamOutcome(grpc::ClientContext*)> NotificationStream(
      std::function<void(const Notification&)> on_notification);

 private:
  struct Stub;
  basekit::Logger& log_;
  std::shared_ptr<Stub> stub_;
};

// Each logs "Built new <name> client" once made. Dialling never waits and cannot fail.
std::unique_ptr<BTWardenClient> NewBTWardenClient(const std::string& address, basekit::Logger& log);
std::unique_ptr<DevicePresetClient> NewDevicePresetClient(const std::string& address, basekit::Logger& log);
std::unique_ptr<TuneplayClient> NewTuneplayClient(const std::string& address, basekit::Logger& log);
std::unique_ptr<LabelsmithClient> NewLabelsmithClient(const std::string& address, basekit::Logger& log);
std::unique_ptr<UpkeeperClient> NewUpkeeperClient(const std::string& address, basekit::Logger& log);
std::unique_ptr<NotificatorClient> NewNotificatorClient(const std::string& address, basekit::Logger& log);

}  // namespace cloudlink
