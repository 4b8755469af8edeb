/*
 * Keeps the presets of a folder in memory, each under the GUID that its file name spells. presets_
 * holds the documents and files_ the paths they live in; Put, Erase and Load change the two
 * together. The work is done in Locked, which assumes the lock is held, and the PresetStore
 * methods take the lock for one such call. Steps that must not be interleaved with other threads
 * belong in a single WithLock, working on the Locked it passes in.
 */
#include "store/preset_store.h"

#include <algorithm>
#include <vector>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "presetdoc/defaults.h"
#include "presetdoc/reading.h"

namespace presetvault {

PresetMap LoadPresets(const std::string& folder, const presetdoc::PresetDefaults& defaults, basekit::Logger& log,
                      PresetFiles* files) {
  PresetMap presets;
  // What cannot be read is passed over, so that the presets beside it are loaded: a preset left
  // out would give its slot away and be overwritten.
  std::vector<basekit::Error> skipped;
  auto paths = basekit::Walk(folder, "*.json", skipped);
  if (!paths) {
    log.Error("Cannot read presets folder %s : %+v", folder, paths.error());
    return presets;
  }
  for (const basekit::Error& error : skipped) log.Error("Cannot read presets folder %s : %+v", folder, error);
  std::vector<std::string> invalid;
  for (const std::string& path : *paths) {
    auto preset = presetdoc::ReadPresetFromFile(path, defaults, log);
    if (!preset) {
      log.Error("Cannot parse preset %s : %+v", path, preset.error());
      invalid.push_back(path);
      continue;
    }
    // The file name is the only source of the GUID: 12.json is loaded as 12. MaxPresets is not
    // consulted, so a number beyond the limit is loaded too.
    auto guid = basekit::ParseInt(basekit::BaseNameAndTrimExtension(path));
    // Has to come before the cast to int: 3000000000 is past INT32_MAX (2147483647). Overwriting
    // guid with an error sends it through the same branch as a name that is no number.
    if (guid && (*guid < INT32_MIN || *guid > INT32_MAX)) {
      guid = basekit::Fail(basekit::Format("strconv.Atoi: parsing %q: value out of range",
                                           basekit::BaseNameAndTrimExtension(path)));
    }
    if (!guid) {
      log.Error("Preset %s has invalid filename : %+v", path, guid.error());
      invalid.push_back(path);
      continue;
    }
    // If two paths give the same number, the later one supplies the preset, but both are entered
    // in files so that Save and Remove can delete them.
    presets.insert_or_assign(static_cast<int>(*guid), std::move(*preset));
    if (files != nullptr) (*files)[static_cast<int>(*guid)].push_back(path);
  }
  if (!invalid.empty()) {
    log.Warning("%d invalid files were found in %s, they will be ignored", invalid.size(), folder);
  }
  return presets;
}

PresetStore::PresetStore(std::string folder, confsections::DevicePresetSettings settings, basekit::Logger& log)
    : folder_(std::move(folder)), log_(log), settings_(std::move(settings)) {}

// Files are read before the lock is taken, so other calls are not held up by the disk; both maps
// are then replaced under one lock. An unreadable folder yields an empty map, hence an empty store
// and 0.
std::size_t PresetStore::Load(const presetdoc::PresetDefaults& defaults) {
  PresetFiles files;
  PresetMap loaded = LoadPresets(folder_, defaults, log_, &files);
  std::lock_guard lock(mutex_);
  presets_ = std::move(loaded);
  files_ = std::move(files);
  return presets_.size();
}

// ---- Locked: the operations, with the lock already held ----

const std::string& PresetStore::Locked::Folder() const { return store_.folder_; }

std::string PresetStore::Locked::PathOf(int guid) const { return store_.folder_ + "/" + std::to_string(guid) + ".json"; }

// The upper limit is excluded: with MaxPresets 10 the valid numbers are 0 to 9.
bool PresetStore::Locked::IsGUIDValid(int guid) const {
  return guid >= 0 && guid < store_.settings_.Values().MaxPresets;
}

bool PresetStore::Locked::GUIDExists(int guid) const { return store_.presets_.contains(guid); }

basekit::Result<int> PresetStore::Locked::GetNewGUID() const {
  const std::int64_t max = store_.settings_.Values().MaxPresets;
  // Takes the lowest gap: with a limit of 4 and 0, 1 and 3 held, it returns 2. The 64-bit counter
  // can step past INT32_MAX without overflowing, which ends the loop even for a huge limit.
  for (std::int64_t guid = 0; guid < max && guid <= INT32_MAX; ++guid) {
    if (!store_.presets_.contains(static_cast<int>(guid))) return static_cast<int>(guid);
  }
  store_.log_.Warning("Maximum number of device presets reached (%d)", max);
  return basekit::Fail(basekit::Format("maximum number of device presets reached (%d)", max));
}

bool PresetStore::Locked::IsNameUnique(std::string_view name) const {
  for (const auto& [guid, preset] : store_.presets_) {
    if (preset.Header.Name == name) return false;
  }
  return true;
}

const PresetMap& PresetStore::Locked::Presets() const { return store_.presets_; }

// The pointer, null when nothing is held, goes into the map: it is good only while the lock is
// held and the entry is not erased.
const presetdoc::DevicePreset* PresetStore::Locked::Find(int guid) const {
  const auto found = store_.presets_.find(guid);
  return found == store_.presets_.end() ? nullptr : &found->second;
}

std::vector<int> PresetStore::Locked::Guids() const {
  std::vector<int> guids;
  guids.reserve(store_.presets_.size());
  for (const auto& [guid, preset] : store_.presets_) guids.push_back(guid);
  return guids;
}

std::vector<std::string> PresetStore::Locked::FilesOf(int guid) const {
  const auto found = store_.files_.find(guid);
  return found == store_.files_.end() ? std::vector<std::string>{} : found->second;
}

basekit::Result<void> PresetStore::Locked::StorePreset(const presetdoc::DevicePreset& preset, int guid) {
  store_.log_.Info("Writing preset with GUID %d on file system", guid);
  // Compares with every preset held, whatever its GUID, and comes before the write so that a
  // refused name leaves no file.
  if (!IsNameUnique(preset.Header.Name)) {
    return basekit::Fail(basekit::Format(
        "cannot save preset with name %s because another preset exists with the same name", preset.Header.Name));
  }
  if (auto saved = presetdoc::SavePresetToFileSystem(preset, PathOf(guid), store_.log_); !saved) {
    store_.log_.Error("Cannot write factory preset into file : %+v", saved.error());
    return saved;
  }
  return {};
}

basekit::Result<void> PresetStore::Locked::Save(int guid, presetdoc::DevicePreset preset) {
  // The new file is written first; if that fails, no old file is deleted and the entry in memory
  // stays as it was.
  if (auto stored = StorePreset(preset, guid); !stored) return stored;
  const std::string path = PathOf(guid);
  for (const std::string& file : FilesOf(guid)) {
    // The path just written must survive; other recorded files are leftovers that would load again
    // under the same GUID. Failing to delete one is only logged, as the preset is already stored.
    if (file == path) continue;
    if (auto removed = basekit::Delete(file); !removed) {
      store_.log_.Error("Cannot remove old preset file %s : %+v", file, removed.error());
    }
  }
  // Put adds to an existing list, so the old one is dropped to leave just the new path.
  store_.files_.erase(guid);
  Put(guid, std::move(preset), path);
  return {};
}

void PresetStore::Locked::Put(int guid, presetdoc::DevicePreset preset, std::string file) {
  store_.presets_.insert_or_assign(guid, std::move(preset));
  auto& files = store_.files_[guid];
  if (std::ranges::find(files, file) == files.end()) files.push_back(std::move(file));
}

void PresetStore::Locked::Erase(int guid) {
  store_.presets_.erase(guid);
  store_.files_.erase(guid);
}

basekit::Result<void> PresetStore::Locked::Remove(int guid) {
  for (const std::string& file : FilesOf(guid)) {
    // The first failure ends the call before Erase, so a preset whose file could not be deleted
    // stays in the store.
    if (auto removed = basekit::Delete(file); !removed) return removed;
  }
  if (auto removed = basekit::Delete(PathOf(guid)); !removed) return removed;
  Erase(guid);
  return {};
}

const confsections::DevicePresetServiceStruct& PresetStore::Locked::Settings() const {
  return store_.settings_.Values();
}

basekit::Result<void> PresetStore::Locked::SetLastAppliedPreset(std::string name) {
  return store_.settings_.SetLastAppliedPreset(std::move(name));
}

// ---- the same operations, each under the lock ----

std::string PresetStore::PathOf(int guid) const {
  return Reading([&](const Locked& s) { return s.PathOf(guid); });
}
bool PresetStore::IsGUIDValid(int guid) const {
  return Reading([&](const Locked& s) { return s.IsGUIDValid(guid); });
}
bool PresetStore::GUIDExists(int guid) const {
  return Reading([&](const Locked& s) { return s.GUIDExists(guid); });
}
basekit::Result<int> PresetStore::GetNewGUID() const {
  return Reading([&](const Locked& s) { return s.GetNewGUID(); });
}
bool PresetStore::IsNameUnique(std::string_view name) const {
  return Reading([&](const Locked& s) { return s.IsNameUnique(name); });
}
PresetMap PresetStore::List() const {
  // Copies the whole map under the lock; Guids or Size is cheaper when the documents are not
  // needed.
  return Reading([&](const Locked& s) { return s.Presets(); });
}
std::optional<presetdoc::DevicePreset> PresetStore::Find(int guid) const {
  // The preset is copied inside the lambda, since the pointer from Locked must not be used once
  // the lock is released.
  return Reading([&](const Locked& s) -> std::optional<presetdoc::DevicePreset> {
    const auto* preset = s.Find(guid);
    if (preset == nullptr) return std::nullopt;
    return *preset;
  });
}
std::vector<int> PresetStore::Guids() const {
  return Reading([&](const Locked& s) { return s.Guids(); });
}
std::vector<std::string> PresetStore::FilesOf(int guid) const {
  return Reading([&](const Locked& s) { return s.FilesOf(guid); });
}
void PresetStore::Put(int guid, presetdoc::DevicePreset preset, std::string file) {
  WithLock([&](Locked& s) { s.Put(guid, std::move(preset), std::move(file)); });
}
void PresetStore::Erase(int guid) {
  WithLock([&](Locked& s) { s.Erase(guid); });
}
std::size_t PresetStore::Size() const {
  return Reading([&](const Locked& s) { return s.Presets().size(); });
}
basekit::Result<void> PresetStore::StorePreset(const presetdoc::DevicePreset& preset, int guid) {
  return WithLock([&](Locked& s) { return s.StorePreset(preset, guid); });
}
basekit::Result<void> PresetStore::Save(int guid, presetdoc::DevicePreset preset) {
  // One hold of the lock covers the name test, the write and the map, so two threads cannot both
  // save the same name.
  return WithLock([&](Locked& s) { return s.Save(guid, std::move(preset)); });
}
basekit::Result<void> PresetStore::Remove(int guid) {
  return WithLock([&](Locked& s) { return s.Remove(guid); });
}
std::string PresetStore::LastAppliedPreset() const {
  return Reading([&](const Locked& s) { return s.Settings().LastAppliedPreset; });
}
int PresetStore::MaxPresets() const {
  return Reading([&](const Locked& s) { return static_cast<int>(s.Settings().MaxPresets); });
}
int PresetStore::PresetVersion() const {
  return Reading([&](const Locked& s) { return static_cast<int>(s.Settings().PresetVersion); });
}
basekit::Result<void> PresetStore::SetLastAppliedPreset(std::string name) {
  return WithLock([&](Locked& s) { return s.SetLastAppliedPreset(std::move(name)); });
}

}  // namespace presetvault
