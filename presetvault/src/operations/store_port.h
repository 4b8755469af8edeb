#pragma once
// What the preset operations need of the preset store: the presets by GUID with the files they came
// from, the settings, the header of a new preset and the compatibility test. The store itself takes
// no lock for the operations: Operations (operations.h) serialises every call it makes on it.

#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "presetdoc/document.h"

namespace presetdoc {
class PresetDefaults;
}

namespace confsections {
class SectionFolder;
}

namespace presetvault {

class StorePort {
 public:
  virtual ~StorePort() = default;

  // The folder of the preset files (<folder>/<guid>.json) and the folder of the backup file.
  virtual std::string PresetFolder() const = 0;
  virtual std::string BackupFolder() const = 0;
  // The configuration folder (amplifier.json, groups.json, ...) and the defaults of a document.
  virtual const confsections::SectionFolder& Sections() const = 0;
  virtual const presetdoc::PresetDefaults& Defaults() const = 0;

  virtual int MaxPresets() const = 0;
  // 0 <= guid < MaxPresets.
  virtual bool IsGUIDValid(int guid) const = 0;
  // No stored preset has this header Name, byte for byte (the one in a slot about to be written too).
  virtual bool IsNameUnique(const std::string& name) const = 0;
  // The lowest free GUID, or "maximum number of device presets reached (<max>)".
  virtual basekit::Result<int> GetNewGUID() const = 0;
  // Writes "<folder>/<guid>.json" when the name is unique, else fails with "cannot save preset with
  // name <name> because another preset exists with the same name"; the map is not touched.
  virtual basekit::Result<void> StorePreset(const presetdoc::DevicePreset& preset, int guid) = 0;
  virtual std::string LastAppliedPreset() const = 0;
  // Sets the name and rewrites the settings file; the name stays set when the write fails.
  virtual basekit::Result<void> SetLastAppliedPreset(std::string name) = 0;

  // The stored GUIDs in ascending order, and a copy of one preset.
  virtual std::vector<int> Guids() const = 0;
  virtual std::optional<presetdoc::DevicePreset> Get(int guid) const = 0;
  // Puts a preset in the map (its file is written by the caller) and records `file` as the one file
  // that now holds it.
  virtual void Put(int guid, presetdoc::DevicePreset preset, std::string file) = 0;
  virtual void Erase(int guid) = 0;
  // Every file that holds the preset: the ones it was loaded from (also "007.json" or one in a
  // sub-folder) and the one it was last written to; empty for a free GUID.
  virtual std::vector<std::string> FilesOf(int guid) const = 0;

  // The header of a new preset: version, model, scheme and last editor from the device.
  virtual basekit::Result<presetdoc::DevicePresetHeader> NewPresetHeader(const std::string& name,
                                                                        const std::string& type) = 0;
  // True when the preset was made on this model or for the DSP program on the board.
  virtual bool CanApplyThisPreset(const presetdoc::DevicePreset& preset) = 0;
};

}  // namespace presetvault
