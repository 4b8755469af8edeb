#pragma once
// DevicePresetServiceServer: the state that every handler of the preset service shares. One
// instance, built at start and living as long as the process; the clients are safe to call from
// several handlers at once and the store guards itself (store/preset_store.h).

#include <memory>
#include <string>

#include "presetdoc/defaults.h"
#include "clients/boardhal_client.h"
#include "clients/btwarden_client.h"
#include "clients/labelsmith_client.h"
#include "clients/netkeeper_client.h"
#include "clients/notificator_client.h"
#include "clients/tuneplay_client.h"
#include "store/preset_store.h"

namespace basekit {
class Logger;
}

namespace confsections {
class SectionFolder;
}

namespace presetvault {

// The six peers, dialled at start.
struct Clients {
  std::unique_ptr<NetkeeperClient> netkeeper;
  std::unique_ptr<BoardhalClient> boardhal;
  std::unique_ptr<BtwardenClient> bluetooth;
  std::unique_ptr<TuneplayClient> tuneplay;
  std::unique_ptr<LabelsmithClient> labelsmith;
  std::unique_ptr<NotificatorClient> notificator;
};

// The peers' address keys (<KEY>_GRPC_SERVER_URL overrides the fixed address of each).
inline constexpr const char* kNetkeeperKey = "NETKEEPER";    // 127.0.0.1:60066
inline constexpr const char* kBoardhalKey = "DSP";           // 127.0.0.1:60060
inline constexpr const char* kBluetoothKey = "BLUETOOTH";    // 127.0.0.1:60000
inline constexpr const char* kTuneplayKey = "TUNEPLAY";      // 127.0.0.1:9898
inline constexpr const char* kLabelsmithKey = "LABELSMITH";  // 127.0.0.1:9876
inline constexpr const char* kNotificatorKey = "NOTIFICATION";  // 127.0.0.1:5000

// Dials the six clients in the order netkeeper, hardware daemon, btwarden, player, labelsmith,
// configuration hub. Dialling does not wait for the peers. A peer whose address cannot be had ends
// the process with "Cannot create <Name> client : <error>".
Clients DialClients(const std::string& program, basekit::Logger& log);

struct DevicePresetServiceServer {
  std::string preset_folder;  // DevicePresetFolder: the preset files, "/etc/vantrel/device-presets"
  std::string backup_folder;  // BackupPresetFolder: the backup file's folder, "/data"
  const confsections::SectionFolder& sections;  // the configuration section files
  const presetdoc::PresetDefaults& defaults;    // what fills the sections a document lacks
  NetkeeperClient& netkeeper;
  BoardhalClient& boardhal;
  BtwardenClient& bluetooth;
  TuneplayClient& tuneplay;
  LabelsmithClient& labelsmith;
  NotificatorClient& notificator;
  PresetStore& presets;
  int preset_version;  // CurrentPresetVersion: the Version of new headers
  basekit::Logger& log;
};

}  // namespace presetvault
