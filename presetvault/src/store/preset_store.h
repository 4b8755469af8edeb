#pragma once
// The preset store: every stored preset by GUID, the preset files behind them and the service's
// settings file. The gRPC handlers run at the same time, so the store has one lock: each method
// below takes it for its own duration, and an operation that must read and change several things
// as one step (swap, rename, delete with the last applied name) runs inside WithLock. Nothing slow
// (a call to another daemon) should run under the lock: take a copy, work on it, put it back.
//
// A preset with GUID g lives in "<folder>/<g>.json"; every change of a preset changes its file and
// its map entry together, the file first, so that the map never holds what the folder lacks.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/error.h"
#include "confsections/device_presets.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace presetdoc {
class PresetDefaults;
}

namespace presetvault {

inline constexpr std::string_view kDefaultPresetFolder = "/etc/vantrel/device-presets";
inline constexpr std::string_view kDefaultBackupFolder = "/data";

using PresetMap = std::map<int, presetdoc::DevicePreset>;
// The files each preset was read from or written to: "007.json" and "sub/7.json" both hold GUID 7,
// and a preset removed from the map must leave none of them behind, or the next start brings it back.
using PresetFiles = std::map<int, std::vector<std::string>>;

// Every "*.json" file below `folder` (sub-folders too, each folder in byte order) whose document
// reads and whose base name is a decimal integer, under that integer; a later file with the same
// number replaces an earlier one. Files that do not read or are misnamed are logged, counted in one
// warning and left on disk. No GUID range check is made. A folder that cannot be walked gives what
// was read before the error, after logging it. With `files`, every file read for each GUID is added
// there, in walk order.
PresetMap LoadPresets(const std::string& folder, const presetdoc::PresetDefaults& defaults, basekit::Logger& log,
                      PresetFiles* files = nullptr);

class PresetStore {
 public:
  // `folder` holds the preset files; `settings` is the loaded settings file.
  PresetStore(std::string folder, confsections::DevicePresetSettings settings, basekit::Logger& log);
  PresetStore(const PresetStore&) = delete;
  PresetStore& operator=(const PresetStore&) = delete;

  // The store's operations without the lock; WithLock hands one over while it holds the lock.
  class Locked {
   public:
    const std::string& Folder() const;
    // "<folder>/<guid>.json".
    std::string PathOf(int guid) const;

    // 0 <= guid < MaxPresets.
    bool IsGUIDValid(int guid) const;
    // guid is a key of the map (whatever its range: a file "-2.json" is loaded under -2).
    bool GUIDExists(int guid) const;
    // The lowest free GUID; when every slot is taken, logs at warning "Maximum number of device
    // presets reached (<max>)" and fails with "maximum number of device presets reached (<max>)".
    basekit::Result<int> GetNewGUID() const;
    // No stored preset has this header Name, byte for byte; the preset in the slot about to be
    // written counts like any other.
    bool IsNameUnique(std::string_view name) const;

    const PresetMap& Presets() const;
    const presetdoc::DevicePreset* Find(int guid) const;
    // The stored GUIDs, ascending.
    std::vector<int> Guids() const;
    // Every file that holds the preset (loaded from or written to); empty for a free GUID.
    std::vector<std::string> FilesOf(int guid) const;

    // Writes the preset's file "<folder>/<guid>.json" atomically, if its name is unique; the map is
    // not touched. Logs at info "Writing preset with GUID <guid> on file system". Fails with
    // "cannot save preset with name <name> because another preset exists with the same name"
    // (nothing written), or logs "Cannot write factory preset into file : <error>" and fails with
    // the write's error.
    basekit::Result<void> StorePreset(const presetdoc::DevicePreset& preset, int guid);
    // StorePreset, then the map entry; other files that held the slot's old preset are deleted, so
    // that only "<guid>.json" holds it.
    basekit::Result<void> Save(int guid, presetdoc::DevicePreset preset);
    // Puts a document into the map without writing a file, and records `file` (already written) as
    // one that holds it.
    void Put(int guid, presetdoc::DevicePreset preset, std::string file);
    // Takes the entry and its file records out of the map; the files are the caller's.
    void Erase(int guid);
    // Deletes every file of the preset (a missing file is no failure), then its map entry; on a
    // failed delete the entry stays.
    basekit::Result<void> Remove(int guid);

    const confsections::DevicePresetServiceStruct& Settings() const;
    // Sets the name and rewrites the settings file atomically; the name stays set in memory when
    // the write fails.
    basekit::Result<void> SetLastAppliedPreset(std::string name);

   private:
    friend class PresetStore;
    explicit Locked(PresetStore& store) : store_(store) {}
    PresetStore& store_;
  };

  // Fills the map from the folder (LoadPresets) and returns the number of presets.
  std::size_t Load(const presetdoc::PresetDefaults& defaults);

  // Runs `change(locked)` with the lock held; returns what it returns.
  template <class Change>
  decltype(auto) WithLock(Change&& change) {
    std::lock_guard lock(mutex_);
    Locked locked(*this);
    return std::forward<Change>(change)(locked);
  }

  // The same operations, each under the lock.
  const std::string& Folder() const { return folder_; }
  std::string PathOf(int guid) const;
  bool IsGUIDValid(int guid) const;
  bool GUIDExists(int guid) const;
  basekit::Result<int> GetNewGUID() const;
  bool IsNameUnique(std::string_view name) const;
  // Copies: the caller works on its own document.
  PresetMap List() const;
  std::optional<presetdoc::DevicePreset> Find(int guid) const;
  std::vector<int> Guids() const;
  std::vector<std::string> FilesOf(int guid) const;
  std::size_t Size() const;
  basekit::Result<void> StorePreset(const presetdoc::DevicePreset& preset, int guid);
  basekit::Result<void> Save(int guid, presetdoc::DevicePreset preset);
  basekit::Result<void> Remove(int guid);
  void Put(int guid, presetdoc::DevicePreset preset, std::string file);
  void Erase(int guid);

  std::string LastAppliedPreset() const;
  int MaxPresets() const;
  int PresetVersion() const;
  basekit::Result<void> SetLastAppliedPreset(std::string name);

 private:
  template <class Read>
  decltype(auto) Reading(Read&& read) const {
    std::lock_guard lock(mutex_);
    Locked locked(const_cast<PresetStore&>(*this));
    return std::forward<Read>(read)(std::as_const(locked));
  }

  const std::string folder_;
  basekit::Logger& log_;
  mutable std::mutex mutex_;  // guards everything below
  confsections::DevicePresetSettings settings_;
  PresetMap presets_;
  PresetFiles files_;
};

}  // namespace presetvault
