/*
 * Carries out the preset service's calls on the store and the running device. Creating with save
 * and saving both write the slot's file, delete other files of the replaced preset, update the map
 * and, with the lock released, send their event. A document sent by a caller passes
 * ParseCompatible before it is stored or applied. Stored presets and sent documents are applied by
 * the same Applier, which calls back into this object to record the last applied name.
 */
#include "operations/operations.h"

#include <algorithm>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "confsections/section_file.h"
#include "operations/apply_plan.h"
#include "operations/snapshot.h"
#include "presetdoc/defaults.h"
#include "presetdoc/reading.h"

namespace presetvault {

namespace {

// What ApplyAllDevicePreset applies of the system: not the network and Bluetooth settings, which
// belong to the device it is applied on.
const std::vector<int> kStoredPresetSystem = {kOutputConfiguration, kPlayer, kFir, kAes, kLabels};
// What ApplyAllThisDevicePreset applies: every system section in the contract's order.
const std::vector<int> kDocumentSystem = {kOutputConfiguration, kWifi, kEthernet, kBluetooth,
                                          kPlayer, kFir, kAes, kLabels};

}  // namespace

Operations::Operations(Peers& peers, StorePort& store, basekit::Logger& log)
    : peers_(peers),
      store_(store),
      log_(log),
      applier_(peers, store.Sections(),
               [this](const std::string& name) {
                 // The applier calls this during an apply, so Apply must be called with mutex_
                 // released: std::mutex is not recursive, and a thread already holding it must not
                 // lock it again.
                 std::lock_guard lock(mutex_);
                 return store_.SetLastAppliedPreset(name);
               },
               log) {}

// ---- the GUID checks ----

basekit::Result<void> Operations::CheckValidAndExisting(int guid) const {
  if (store_.IsGUIDValid(guid) && store_.Get(guid)) return {};
  log_.Warning("GUID %d is not valid or does not exist", guid);
  return basekit::Fail(basekit::Format("GUID %d is not valid or does not exist", guid));
}

// Meant for a slot about to be written: an empty one passes, and so does an occupied one, whose
// preset is then replaced.
basekit::Result<void> Operations::CheckValid(int guid) const {
  if (store_.IsGUIDValid(guid)) return {};
  log_.Warning("GUID %d is not valid", guid);
  return basekit::Fail(basekit::Format("GUID %d is not valid", guid));
}

// GUID 12 gives 12.json in the preset folder. The result is also compared as text with the paths
// from FilesOf to spare the slot's own file from deletion, so both must spell the folder alike.
std::string Operations::SlotPath(int guid) const { return store_.PresetFolder() + "/" + std::to_string(guid) + ".json"; }

std::string Operations::BackupPath() const { return store_.BackupFolder() + "/" + std::string(kBackupFileName); }

// Builds a preset from the running device through the hardware and Bluetooth peers. It neither
// saves the preset nor sends an event; that is left to the callers.
basekit::Result<presetdoc::DevicePreset> Operations::NewSnapshot(const std::string& name, const std::string& type) {
  auto header = store_.NewPresetHeader(name, type);
  if (!header) {
    log_.Error("Cannot create preset header : %+v", header.error());
    return std::unexpected(header.error());
  }
  auto preset = Snapshot(*header, peers_.hal, peers_.bluetooth, store_.Defaults(), log_);
  if (!preset) {
    log_.Error("Cannot create device preset (from snapshot) : %+v", preset.error());
    return std::unexpected(preset.error());
  }
  return preset;
}

// ---- the calls ----

basekit::Result<std::vector<PresetHeaderEntry>> Operations::GetDevicePresetHeaderList() {
  std::lock_guard lock(mutex_);
  std::vector<PresetHeaderEntry> headers;
  for (int guid : store_.Guids()) {  // ascending
    auto preset = store_.Get(guid);
    if (!preset) continue;
    // One header that cannot be turned into text fails the whole list, so a caller does not get a
    // partial one.
    auto text = presetdoc::Marshal(preset->Header, &log_);
    if (!text) {
      log_.Error("Cannot marshal preset : %+v", text.error());
      return std::unexpected(text.error());
    }
    headers.push_back({guid, std::move(*text)});
  }
  return headers;
}

basekit::Result<std::string> Operations::GetDevicePreset(int guid) {
  std::lock_guard lock(mutex_);
  if (auto checked = CheckValidAndExisting(guid); !checked) return std::unexpected(checked.error());
  // The dereference relies on the check above having found the preset under this same lock;
  // releasing it in between would let a delete empty the slot.
  auto text = presetdoc::Marshal(*store_.Get(guid));
  if (!text) log_.Error("Cannot marshal preset : %+v", text.error());
  return text;
}

basekit::Result<AvailableSections> Operations::GetDevicePresetSections(int guid) {
  std::optional<presetdoc::DevicePreset> preset;
  {
    std::lock_guard lock(mutex_);
    if (auto checked = CheckValidAndExisting(guid); !checked) return std::unexpected(checked.error());
    preset = store_.Get(guid);
  }
  // A failed read is only logged. The struct then keeps its default values, and these decide below
  // which hardware-dependent sections are offered.
  confsections::AmplifierStruct amplifier;
  if (auto read = store_.Sections().GetAmplifierConfiguration(); read) amplifier = *read;
  else log_.Warning("Cannot read amplifier configuration : %+v", read.error());

  AvailableSections sections;
  sections.audio = presetdoc::GetDSPSections(*preset);
  // An empty Module1 or "none" in any letter case leaves the section out. The names pushed here
  // must be spelled as in the table of apply_plan.cpp, since SystemSectionValue compares them
  // exactly.
  if (!amplifier.Module1.empty() && !basekit::EqualFold(amplifier.Module1, "NONE"))
    sections.system.push_back("OUTPUTCONFIGURATION");
  for (const char* name : {"WIFI", "ETHERNET", "BLUETOOTH", "PLAYER"}) sections.system.push_back(name);
  if (amplifier.HasFIR) sections.system.push_back("FIR");
  if (amplifier.HasAES) sections.system.push_back("AES");
  sections.system.push_back("LABELS");
  return sections;
}

// Returns the snapshot as JSON text only: no slot is filled and no event is sent.
basekit::Result<std::string> Operations::CreateDevicePreset(const std::string& name, const std::string& type) {
  auto preset = NewSnapshot(name, type);
  if (!preset) return std::unexpected(preset.error());
  auto text = presetdoc::Marshal(*preset);
  if (!text) log_.Error("Cannot marshal device preset into JSON : %+v", text.error());
  return text;
}

basekit::Result<std::string> Operations::CreateDevicePresetAndSave(const std::string& name, int guid,
                                                                   const std::string& type) {
  {
    // The GUID is checked before the snapshot, so a bad one fails without calling the daemons. The
    // lock is dropped during the snapshot and taken again for the write, so the slot's contents
    // may have changed by then.
    std::lock_guard lock(mutex_);
    if (auto checked = CheckValid(guid); !checked) return std::unexpected(checked.error());
  }
  auto preset = NewSnapshot(name, type);
  if (!preset) return std::unexpected(preset.error());
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Listed under the lock that covers the write, and before the store changes, so that it names
    // the files of the preset being replaced.
    const std::vector<std::string> old_files = store_.FilesOf(guid);
    if (auto stored = store_.StorePreset(*preset, guid); !stored) {
      log_.Error("Cannot save preset at GUID %d : %+v", guid, stored.error());
      return std::unexpected(stored.error());
    }
    // The text has to be made before Put, which is handed the preset by move.
    auto marshalled = presetdoc::Marshal(*preset);
    if (!marshalled) {
      log_.Error("Cannot marshal device preset into JSON : %+v", marshalled.error());
      return std::unexpected(marshalled.error());
    }
    text = std::move(*marshalled);
    // The slot's file now holds the new preset; others that held the old one would bring it back.
    for (const std::string& file : old_files)
      if (file != SlotPath(guid)) (void)basekit::Delete(file);
    store_.Put(guid, std::move(*preset), SlotPath(guid));
  }
  peers_.events.PresetEvent("Create", std::to_string(guid), Priority::kMid);
  return text;
}

basekit::Result<int> Operations::GetEmptyGUID() {
  std::lock_guard lock(mutex_);
  return store_.GetNewGUID();
}

basekit::Result<presetdoc::DevicePreset> Operations::ParseCompatible(const std::string& content,
                                                                    const char* parse_error_line) {
  auto preset = presetdoc::ReadPresetFromJSON(content, store_.Defaults(), log_);
  if (!preset) {
    // The caller's line is itself the format string, so it must hold exactly one placeholder, for
    // the error.
    log_.Error(parse_error_line, preset.error());
    return std::unexpected(preset.error());
  }
  // A document that parses can still be refused here, before a caller stores it or sends any of it
  // to the device.
  if (!store_.CanApplyThisPreset(*preset)) {
    // The parse succeeded, so there is no error to show after the colon.
    log_.Error("Preset is not compatible with this device : %+v", "<nil>");
    return basekit::Fail(basekit::Format("Preset is not compatible with this device : %+v", "<nil>"));
  }
  return preset;
}

basekit::Result<void> Operations::SaveDevicePreset(const std::string& content, int guid) {
  {
    std::lock_guard lock(mutex_);
    if (auto checked = CheckValid(guid); !checked) return checked;
  }
  auto preset = ParseCompatible(content, "Cannot unmarshal device preset into struct : %+v");
  if (!preset) return std::unexpected(preset.error());
  {
    std::lock_guard lock(mutex_);
    const std::vector<std::string> old_files = store_.FilesOf(guid);
    // A failure returns before any old file is deleted and before Put, so the cleanup runs only
    // once the new preset has been stored.
    if (auto stored = store_.StorePreset(*preset, guid); !stored) {
      log_.Error("Cannot save preset at GUID %d : %+v", guid, stored.error());
      return stored;
    }
    for (const std::string& file : old_files)
      if (file != SlotPath(guid)) (void)basekit::Delete(file);
    store_.Put(guid, std::move(*preset), SlotPath(guid));
  }
  // The event is "Create" also when the slot already held a preset.
  peers_.events.PresetEvent("Create", std::to_string(guid), Priority::kMid);
  return {};
}

basekit::Result<void> Operations::DeleteDevicePreset(int guid) {
  // Delete takes and releases the lock itself, so this method must not hold it; the event is added
  // here because Delete sends none.
  if (auto deleted = Delete(guid); !deleted) {
    log_.Error("Cannot delete device preset with GUID %d : %+v", guid, deleted.error());
    return deleted;
  }
  peers_.events.PresetEvent("Delete", std::to_string(guid), Priority::kMid);
  return {};
}

basekit::Result<void> Operations::ApplyStored(int guid, const std::vector<std::string>* audio,
                                              const std::vector<int>& system) {
  std::optional<presetdoc::DevicePreset> preset;
  {
    std::lock_guard lock(mutex_);
    if (auto checked = CheckValidAndExisting(guid); !checked) return checked;
    // The apply works on this copy, so a delete, swap or rename that comes in meanwhile does not
    // alter what is being written.
    preset = store_.Get(guid);
  }
  auto applied = applier_.Apply(*preset, audio != nullptr ? *audio : presetdoc::GetDSPSections(*preset), system, {.update_last_applied = true, .no_error_checks = true});
  // Success means that no stopping step failed. With no_error_checks set, writes the hardware
  // daemon refused may only have been logged, so "Apply" does not prove that every section was
  // taken.
  if (applied) peers_.events.PresetEvent("Apply", std::to_string(guid), Priority::kMid);
  else peers_.events.PresetEvent("Error", std::to_string(guid), Priority::kHigh);
  return applied;
}

// The list is passed by address, so an empty one stays empty and writes no audio section, whereas
// a null one would stand for all DSP sections.
basekit::Result<void> Operations::ApplyDevicePreset(int guid, const std::vector<std::string>& audio,
                                                    const std::vector<int>& system) {
  return ApplyStored(guid, &audio, system);
}

// For a full preset with 7 DSP sections this makes 12 progress jobs: the 7 plus the 5 values of
// kStoredPresetSystem.
basekit::Result<void> Operations::ApplyAllDevicePreset(int guid) { return ApplyStored(guid, nullptr, kStoredPresetSystem); }

// Applies a document straight from its text without putting it in a slot. Either list may be null
// on its own: null audio means all its DSP sections, null system means kDocumentSystem.
basekit::Result<void> Operations::ApplyDocument(const std::string& content, const std::vector<std::string>* audio,
                                                const std::vector<int>* system) {
  auto preset = ParseCompatible(content, "Cannot parse preset JSON : %+v");
  if (!preset) return std::unexpected(preset.error());
  auto applied = applier_.Apply(*preset, audio != nullptr ? *audio : presetdoc::GetDSPSections(*preset),
                                system != nullptr ? *system : kDocumentSystem,
                                {.update_last_applied = true, .no_error_checks = true});
  // There is no GUID to report here, so success carries an empty text and failure the name from
  // the document's header.
  if (applied) peers_.events.PresetEvent("Apply", "", Priority::kMid);
  else peers_.events.PresetEvent("Error", preset->Header.Name, Priority::kHigh);
  return applied;
}

// Unlike ApplyAllDevicePreset, this includes Wi-Fi, Ethernet and Bluetooth, so a full document can
// change the device's network settings.
basekit::Result<void> Operations::ApplyAllThisDevicePreset(const std::string& content) {
  return ApplyDocument(content, nullptr, nullptr);
}

basekit::Result<void> Operations::ApplyAllThisDevicePresetSections(const std::string& content,
                                                                   const std::vector<std::string>& audio,
                                                                   const std::vector<int>& system) {
  return ApplyDocument(content, &audio, &system);
}

// Returns its own copy, made while the lock is held. RemovePreset sets the stored name to empty
// when the preset bearing it is deleted.
std::string Operations::GetLastAppliedPresetName() {
  std::lock_guard lock(mutex_);
  return store_.LastAppliedPreset();
}

}  // namespace presetvault
