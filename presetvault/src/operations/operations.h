#pragma once
// The calls of the device preset service as plain operations, without gRPC: listing, reading,
// creating, saving, deleting and applying presets, the last applied name, backup, restore, factory
// reset, swap and rename. The gRPC service (service.h) only translates messages to these and maps a
// failure to code UNKNOWN with the error's text.
//
// Every operation that reads or changes the store (the map, the preset files, the settings file)
// does so under one lock, so calls that overlap see each other's changes whole. The long chains of
// calls to other daemons (a snapshot, an apply, the channel part of the factory reset) run outside
// it: an apply works on a copy taken under the lock.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/error.h"
#include "operations/apply.h"
#include "operations/peers.h"
#include "operations/store_port.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace presetvault {

// The backup file inside the backup folder.
inline constexpr std::string_view kBackupFileName = "backup-preset.json";

// Factory presets of the hardware daemon with a GUID from here on were made on the device.
inline constexpr int kFirstUserFactoryPreset = 1000;

struct PresetHeaderEntry {
  int guid = 0;
  std::string header;  // the header's JSON text
};

struct AvailableSections {
  std::vector<std::string> audio;
  std::vector<std::string> system;
};

class Operations {
 public:
  Operations(Peers& peers, StorePort& store, basekit::Logger& log);

  // The calls of the contract.
  basekit::Result<std::vector<PresetHeaderEntry>> GetDevicePresetHeaderList();
  basekit::Result<std::string> GetDevicePreset(int guid);
  basekit::Result<AvailableSections> GetDevicePresetSections(int guid);
  basekit::Result<std::string> CreateDevicePreset(const std::string& name, const std::string& type);
  basekit::Result<std::string> CreateDevicePresetAndSave(const std::string& name, int guid, const std::string& type);
  basekit::Result<int> GetEmptyGUID();
  basekit::Result<void> SaveDevicePreset(const std::string& content, int guid);
  basekit::Result<void> DeleteDevicePreset(int guid);
  basekit::Result<void> ApplyDevicePreset(int guid, const std::vector<std::string>& audio, const std::vector<int>& system);
  basekit::Result<void> ApplyAllDevicePreset(int guid);
  basekit::Result<void> ApplyAllThisDevicePreset(const std::string& content);
  basekit::Result<void> ApplyAllThisDevicePresetSections(const std::string& content,
                                                         const std::vector<std::string>& audio,
                                                         const std::vector<int>& system);
  std::string GetLastAppliedPresetName();
  basekit::Result<void> Backup();
  basekit::Result<void> Restore();
  basekit::Result<void> FactoryReset();
  basekit::Result<void> Swap(int guid1, int guid2);
  basekit::Result<void> Rename(int guid, const std::string& name);

  // Removes one stored preset: every file it was loaded from or written to, then its map entry; the
  // last applied name is cleared when it was this preset's. Sends no notification.
  basekit::Result<void> Delete(int guid);
  // Channels to SINGLE mode, the plain output configuration on every channel, every stored preset
  // and every user-defined factory preset removed; notification "Reset".
  basekit::Result<void> ResetToFactorySettings();

  std::string BackupPath() const;
  Applier& applier() { return applier_; }

 private:
  // The GUID checks of the calls and the removal of a preset, each called with the lock held.
  basekit::Result<void> CheckValidAndExisting(int guid) const;
  basekit::Result<void> CheckValid(int guid) const;
  basekit::Result<void> RemovePreset(int guid);
  std::string SlotPath(int guid) const;
  basekit::Result<presetdoc::DevicePreset> NewSnapshot(const std::string& name, const std::string& type);

  // A null list of audio sections stands for every DSP section of the preset.
  basekit::Result<void> ApplyStored(int guid, const std::vector<std::string>* audio, const std::vector<int>& system);
  basekit::Result<void> ApplyDocument(const std::string& content, const std::vector<std::string>* audio,
                                      const std::vector<int>* system);
  basekit::Result<presetdoc::DevicePreset> ParseCompatible(const std::string& content, const char* parse_error_line);

  Peers& peers_;
  StorePort& store_;
  basekit::Logger& log_;
  Applier applier_;
  mutable std::mutex mutex_;  // guards every call on store_
};

}  // namespace presetvault
