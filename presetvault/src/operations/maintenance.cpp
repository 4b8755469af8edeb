// The maintenance side of the preset service: delete, backup, restore, swap, rename and the factory
// reset.

#include <algorithm>
#include <optional>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "operations/apply_plan.h"
#include "operations/operations.h"
#include "operations/staged_file.h"
#include "presetdoc/reading.h"

namespace presetvault {

namespace {

// What the factory reset writes on every channel: no loudspeaker preset, 4 ohms, enabled.
confsections::OutputConfigurationStruct PlainOutputConfiguration() {
  return {.Balancing = "false",
          .GUID = "0",
          .Match = "NONE",
          .MatchGUID = "0",
          .MatchQty = "0",
          .Preset = "NONE",
          .Qty = "0",
          .SpeakerImpedance = "4",
          .Multi = false,
          .Disabled = false,
          .State = 0};
}

// Restore puts back the routing, the channels' processing and the output configuration.
const std::vector<std::string> kRestoreAudio = {"INPATCH", "OUTPATCH", "MATRIX", "INPUT", "OUTPUT", "FIR"};
const std::vector<int> kRestoreSystem = {kOutputConfiguration, kAes, kPlayer, kFir};

}  // namespace

basekit::Result<void> Operations::RemovePreset(int guid) {
  // Every file that holds the preset goes, wherever it was loaded from, so that it does not come
  // back at the next start.
  std::vector<std::string> files = store_.FilesOf(guid);
  if (std::ranges::find(files, SlotPath(guid)) == files.end()) files.push_back(SlotPath(guid));
  for (const std::string& file : files) {
    if (auto deleted = basekit::Delete(file); !deleted) {
      log_.Error("Cannot delete file %s : %+v", file, deleted.error());
      return deleted;
    }
  }
  const std::optional<presetdoc::DevicePreset> preset = store_.Get(guid);
  if (preset && store_.LastAppliedPreset() == preset->Header.Name) {
    if (auto written = store_.SetLastAppliedPreset(""); !written)
      log_.Error("Cannot write last applied preset name : %+v", written.error());
  }
  store_.Erase(guid);
  return {};
}

basekit::Result<void> Operations::Delete(int guid) {
  std::lock_guard lock(mutex_);
  if (auto checked = CheckValidAndExisting(guid); !checked) return checked;
  return RemovePreset(guid);
}

basekit::Result<void> Operations::Backup() {
  log_.Info("Save device state into BACKUP preset");
  auto preset = NewSnapshot("BACKUP", "device");
  if (!preset) return std::unexpected(preset.error());
  std::lock_guard lock(mutex_);
  if (auto saved = presetdoc::SavePresetToFileSystem(*preset, BackupPath(), log_); !saved) {
    log_.Error("Cannot write factory preset into file : %+v", saved.error());
    return saved;
  }
  return {};
}

basekit::Result<void> Operations::Restore() {
  log_.Info("Start restoring back-upped routing and output configuration");
  const std::string path = BackupPath();
  std::optional<presetdoc::DevicePreset> preset;
  {
    std::lock_guard lock(mutex_);
    if (!basekit::Exists(path)) {
      log_.Warning("Cannot find backup preset %s", path);
      return basekit::Fail(basekit::Format("cannot find backup preset %s", path));
    }
    auto read = presetdoc::ReadPresetFromFile(path, store_.Defaults(), log_);
    if (!read) {
      log_.Error("Cannot parse backup preset %s : %+v", path, read.error());
      return std::unexpected(read.error());
    }
    preset = std::move(*read);
  }
  // The DSP's replies are checked: a section it refused fails the restore, and the backup stays
  // for another try.
  if (auto applied = applier_.Apply(*preset, kRestoreAudio, kRestoreSystem,
                                    {.update_last_applied = false, .no_error_checks = false});
      !applied) {
    log_.Error("Cannot apply backup preset : %+v", applied.error());
    return applied;
  }
  std::lock_guard lock(mutex_);
  if (auto deleted = basekit::Delete(path); !deleted)
    log_.Error("Cannot delete backup preset %s : %+v", path, deleted.error());
  return {};
}

basekit::Result<void> Operations::Swap(int guid1, int guid2) {
  {
    std::lock_guard lock(mutex_);
    auto a = store_.Get(guid1);
    if (!a) return basekit::Fail(basekit::Format("no preset exists with guid %d", guid1));
    auto b = store_.Get(guid2);
    if (!b) return basekit::Fail(basekit::Format("no preset exists with guid %d", guid2));

    // Both new files are written in full before either replaces its old one, so a failed write
    // leaves both slots as they were.
    auto stage = [&](const presetdoc::DevicePreset& preset, int guid) -> basekit::Result<StagedFile> {
      auto text = presetdoc::Marshal(preset);
      if (!text) return std::unexpected(text.error());
      log_.Info("Writing preset into %s", SlotPath(guid));
      return StagedFile::Write(SlotPath(guid), *text);
    };
    auto into2 = stage(*a, guid2);
    if (!into2) {
      log_.Error("Cannot save preset to GUID %d : %+v", guid2, into2.error());
      return std::unexpected(into2.error());
    }
    auto into1 = stage(*b, guid1);
    if (!into1) {
      log_.Error("Cannot save preset to GUID %d : %+v", guid1, into1.error());
      return std::unexpected(into1.error());
    }
    const std::vector<std::string> old1 = store_.FilesOf(guid1);
    const std::vector<std::string> old2 = store_.FilesOf(guid2);
    // What slot 2's file held, to put back should the second rename fail after the first.
    const basekit::Result<std::string> kept2 = basekit::ReadFile(SlotPath(guid2));
    if (auto committed = into2->Commit(); !committed) {
      log_.Error("Cannot save preset to GUID %d : %+v", guid2, committed.error());
      return committed;
    }
    if (auto committed = into1->Commit(); !committed) {
      log_.Error("Cannot save preset to GUID %d : %+v", guid1, committed.error());
      if (kept2) (void)basekit::Write(SlotPath(guid2), *kept2, 0600);
      else (void)basekit::Delete(SlotPath(guid2));
      return committed;
    }
    store_.Put(guid2, std::move(*a), SlotPath(guid2));
    store_.Put(guid1, std::move(*b), SlotPath(guid1));
    // Files elsewhere that held the old presets would bring them back at the next start.
    for (const auto* old : {&old1, &old2})
      for (const std::string& file : *old)
        if (file != SlotPath(guid1) && file != SlotPath(guid2)) (void)basekit::Delete(file);
  }
  peers_.events.PresetEvent("Swap", "", Priority::kMid);
  return {};
}

basekit::Result<void> Operations::Rename(int guid, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    auto preset = store_.Get(guid);
    if (!preset) return basekit::Fail(basekit::Format("no preset exists with guid %d", guid));
    if (!store_.IsNameUnique(name)) return basekit::Fail(basekit::Format("name %s already in use", name));
    preset->Header.Name = name;
    const std::vector<std::string> old_files = store_.FilesOf(guid);
    // The map takes the new name only once the file holds it, so the two never disagree.
    if (auto saved = presetdoc::SavePresetToFileSystem(*preset, SlotPath(guid), log_); !saved) {
      log_.Error("Cannot save preset to GUID %d : %+v", guid, saved.error());
      return saved;
    }
    for (const std::string& file : old_files)
      if (file != SlotPath(guid)) (void)basekit::Delete(file);
    store_.Put(guid, std::move(*preset), SlotPath(guid));
  }
  peers_.events.PresetEvent("Rename", name, Priority::kMid);
  return {};
}

basekit::Result<void> Operations::FactoryReset() { return ResetToFactorySettings(); }

basekit::Result<void> Operations::ResetToFactorySettings() {
  auto channels = peers_.hal.GetNumberOfChannels();
  if (!channels.ok()) {
    log_.Error("Cannot get device number of channels : %+v", *channels.error);
    return std::unexpected(*channels.error);
  }
  const int n = channels.value;

  log_.Info("Setting channels in SINGLE mode");
  for (int i = 0; i < n; ++i)
    if (auto set = peers_.hal.SetPBTL(i, 0); !set)
      log_.Warning("Cannot set channel %d state in SINGLE mode : %+v", i + 1, set.error());

  log_.Info("Writing output configuration with NONE ...");
  for (int j = 1; j <= n; ++j) {
    const std::string channel = basekit::ChannelKey(j);
    if (auto written = peers_.hal.WriteOutputConfiguration(channel, PlainOutputConfiguration()); !written) {
      log_.Error("Cannot write output configuration with NONE on channel %s : %+v", channel, written.error());
      return written;
    }
  }

  log_.Info("Applying output configuration to all channels ...");
  if (auto applied = peers_.hal.ApplyOutputConfiguration(); !applied) {
    log_.Error("Cannot apply output configuration : %+v", applied.error());
    return applied;
  }

  log_.Info("Deleting all device presets ...");
  {
    std::lock_guard lock(mutex_);
    // Every stored preset goes, also one whose GUID is outside the valid range (a file named
    // 1500.json or -2.json): the GUID check of Delete would refuse it and stop the reset for good.
    for (int guid : store_.Guids()) {
      if (auto deleted = RemovePreset(guid); !deleted) {
        log_.Error("Cannot delete device preset with GUID %d : %+v", guid, deleted.error());
        return deleted;
      }
    }
  }

  log_.Info("Deleting all user-defined factory presets ...");
  auto factory = peers_.hal.ListFactoryPresetGuids();
  if (!factory.ok()) {
    log_.Error("Cannot list factory presets header/metadata : %+v", *factory.error);
    return std::unexpected(*factory.error);
  }
  for (int guid : factory.value) {
    if (guid < kFirstUserFactoryPreset) continue;
    if (auto deleted = peers_.hal.DeleteFactoryPreset(guid); !deleted)
      log_.Warning("Cannot delete user-defined factory preset with GUID %d : %+v", guid, deleted.error());
  }

  peers_.events.PresetEvent("Reset", "", Priority::kHigh);
  return {};
}

}  // namespace presetvault
