#pragma once
// Factory presets as the hardware daemon keeps them: loudspeaker tunings of one output channel, each
// a record of header, attributes and the values of the channel's FACTORY blocks, stored under a file
// name and known by the GUID in its header. GUIDs below 1000 are built in; the others were made on
// the device. The record's JSON keys are the daemon's own ("header", "guid", "filterType", ...).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace simhal {

struct PresetHeader {
  std::string name;
  float guid = 0;
  std::uint32_t family = 0;
  float rev = 0;
  float validity = 0;
  std::vector<std::int32_t> linked;
  bool visible = false;
};

struct PresetAttribute {
  float pass_frequency = 0;
  float maximum_power = 0;
  float low_impedance = 0;
  float high_impedance = 0;
  float speaker_type = 0;
  float sensibility = 0;
  float adjustment_factor = 0;
};

struct PresetFilter {
  std::optional<float> frequency, boost, q, polarity;
  std::string filter_type;
};

struct PresetRmsCompressor {
  std::optional<float> rmstc, hold, decay, threshold;
};

struct PresetPeakCompressor {
  std::optional<float> hold, decay, threshold;
};

struct PresetData {
  std::vector<PresetFilter> filters;
  std::vector<PresetRmsCompressor> rms_compressors;
  std::vector<PresetPeakCompressor> peak_compressors;
  std::map<std::string, std::optional<float>> scalars;  // block name -> value
};

struct FactoryPreset {
  PresetHeader header;
  PresetAttribute attribute;
  PresetData data;
};

basekit::Result<void> Decode(const nlohmann::json& object, FactoryPreset& preset);
void Encode(jsontext::Writer& out, const FactoryPreset& preset);

// The record as compact JSON, keys in the daemon's order.
std::string PresetJson(const FactoryPreset& preset);

struct PresetFamily {
  std::string name;
  int id = 0;
  int parent = 0;
};

struct StoredPreset {
  std::string file;  // what ListFactoryPresets lists and LoadFactoryPreset's Path names
  FactoryPreset preset;
};

class Presets {
 public:
  // The presets document: {"families": [{"Name", "Id", "Parent"}], "presets": [{"file", "record"}]}.
  static basekit::Result<Presets> Parse(std::string_view json);

  const std::vector<StoredPreset>& All() const { return presets_; }
  const std::vector<PresetFamily>& Families() const { return families_; }

  // A preset by its file name, or by its GUID in decimal; null when there is none.
  const FactoryPreset* Find(std::string_view file_or_guid) const;
  const FactoryPreset* FindGuid(int guid) const;

  // Stores the record text under the GUID (its header's GUID becomes `guid`), replacing the preset
  // of that GUID; the file is "<guid>.json".
  basekit::Result<void> Write(int guid, std::string_view text);
  // Stores a preset under a file name, replacing the one of that name.
  void Save(std::string file, FactoryPreset preset);
  basekit::Result<void> Delete(int guid);

 private:
  std::vector<StoredPreset> presets_;
  std::vector<PresetFamily> families_;
};

}  // namespace simhal
