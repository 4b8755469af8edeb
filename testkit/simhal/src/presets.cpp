/*
 * Turns factory presets to and from JSON and keeps them in a list in memory. Parse decodes the
 * whole document into a helper struct and moves its parts into a Presets; the Decode and Encode
 * overloads nest, the one for a record using those for its header, attributes and data. Lookups
 * walk the list from the front, so the first match wins, and a GUID, held as a float in the
 * header, is cut to an int for the comparison. Write and Delete go by GUID, Save by file name.
 */
#include "presets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "basekit/format.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace simhal {

// The key strings must agree with those in the matching Encode, or a record written out could not
// be read back. The outcome of the reads is what Finish returns, so a caller checks that before
// using the header.
basekit::Result<void> Decode(const nlohmann::json& object, PresetHeader& header) {
  jsontext::ObjectReader in(object);
  in.Read("name", header.name).Read("guid", header.guid).Read("family", header.family);
  in.Read("rev", header.rev).Read("validity", header.validity).Read("linked", header.linked);
  in.Read("visible", header.visible);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetAttribute& attribute) {
  jsontext::ObjectReader in(object);
  in.Read("passFrequency", attribute.pass_frequency).Read("maximumPower", attribute.maximum_power);
  in.Read("lowImpedance", attribute.low_impedance).Read("highImpedance", attribute.high_impedance);
  in.Read("speakerType", attribute.speaker_type).Read("sensibility", attribute.sensibility);
  in.Read("adjustmentFactor", attribute.adjustment_factor);
  return in.Finish();
}

// The four numbers are optional, so a filter can come without one of them; Scheme::ApplyPreset
// then leaves that parameter alone, except for polarity, which becomes 1.
basekit::Result<void> Decode(const nlohmann::json& object, PresetFilter& filter) {
  jsontext::ObjectReader in(object);
  in.Read("frequency", filter.frequency).Read("boost", filter.boost).Read("q", filter.q);
  in.Read("polarity", filter.polarity).Read("filterType", filter.filter_type);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetRmsCompressor& rms) {
  jsontext::ObjectReader in(object);
  in.Read("rmstc", rms.rmstc).Read("hold", rms.hold).Read("decay", rms.decay).Read("threshold", rms.threshold);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetPeakCompressor& peak) {
  jsontext::ObjectReader in(object);
  in.Read("hold", peak.hold).Read("decay", peak.decay).Read("threshold", peak.threshold);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetData& data) {
  jsontext::ObjectReader in(object);
  in.Read("filters", data.filters).Read("rmsCompressors", data.rms_compressors);
  in.Read("peakCompressors", data.peak_compressors).Read("scalars", data.scalars);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, FactoryPreset& preset) {
  jsontext::ObjectReader in(object);
  in.Read("header", preset.header).Read("attribute", preset.attribute).Read("data", preset.data);
  return in.Finish();
}

// The order of the calls is the order of the keys in the output, which PresetJson promises to
// keep.
void Encode(jsontext::Writer& out, const PresetHeader& header) {
  out.BeginObject();
  out.Field("name", header.name);
  out.Field("guid", header.guid);
  out.Field("family", header.family);
  out.Field("rev", header.rev);
  out.Field("validity", header.validity);
  out.Field("linked", header.linked);
  out.Field("visible", header.visible);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PresetAttribute& attribute) {
  out.BeginObject();
  out.Field("passFrequency", attribute.pass_frequency);
  out.Field("maximumPower", attribute.maximum_power);
  out.Field("lowImpedance", attribute.low_impedance);
  out.Field("highImpedance", attribute.high_impedance);
  out.Field("speakerType", attribute.speaker_type);
  out.Field("sensibility", attribute.sensibility);
  out.Field("adjustmentFactor", attribute.adjustment_factor);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PresetFilter& filter) {
  out.BeginObject();
  out.Field("frequency", filter.frequency);
  out.Field("boost", filter.boost);
  out.Field("q", filter.q);
  out.Field("polarity", filter.polarity);
  out.Field("filterType", filter.filter_type);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PresetRmsCompressor& rms) {
  out.BeginObject();
  out.Field("rmstc", rms.rmstc);
  out.Field("hold", rms.hold);
  out.Field("decay", rms.decay);
  out.Field("threshold", rms.threshold);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PresetPeakCompressor& peak) {
  out.BeginObject();
  out.Field("hold", peak.hold);
  out.Field("decay", peak.decay);
  out.Field("threshold", peak.threshold);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const PresetData& data) {
  out.BeginObject();
  out.Field("filters", data.filters);
  out.Field("rmsCompressors", data.rms_compressors);
  out.Field("peakCompressors", data.peak_compressors);
  out.Field("scalars", data.scalars);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const FactoryPreset& preset) {
  out.BeginObject();
  out.Field("header", preset.header);
  out.Field("attribute", preset.attribute);
  out.Field("data", preset.data);
  out.EndObject();
}

std::string PresetJson(const FactoryPreset& preset) {
  // Every number of a record is finite (the decoder takes none other), so the writer cannot fail.
  return jsontext::Marshal(preset).value_or("");
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetFamily& family) {
  jsontext::ObjectReader in(object);
  in.Read("Name", family.name).Read("Id", family.id).Read("Parent", family.parent);
  return in.Finish();
}

namespace {

struct PresetsDocument {
  struct Entry {
    std::string file;
    FactoryPreset record;
  };
  std::vector<PresetFamily> families;
  std::vector<Entry> presets;
};

basekit::Result<void> Decode(const nlohmann::json& object, PresetsDocument::Entry& entry) {
  jsontext::ObjectReader in(object);
  in.Read("file", entry.file).Read("record", entry.record);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, PresetsDocument& document) {
  jsontext::ObjectReader in(object);
  in.Read("families", document.families).Read("presets", document.presets);
  return in.Finish();
}

}  // namespace

// A decoding error is passed on before a Presets exists, so the caller gets the whole document or
// nothing.
basekit::Result<Presets> Presets::Parse(std::string_view json) {
  PresetsDocument document;
  if (auto decoded = jsontext::Unmarshal(json, document); !decoded) return basekit::Fail(decoded.error());
  Presets presets;
  presets.families_ = std::move(document.families);
  for (auto& entry : document.presets) presets.presets_.push_back({std::move(entry.file), std::move(entry.record)});
  return presets;
}

// File names are tried over the whole list before the text is read as a number, so a preset stored
// under the file name "12" is found ahead of one whose GUID is 12. The pointer leads into the list
// and can go stale once a preset is added or removed.
const FactoryPreset* Presets::Find(std::string_view file_or_guid) const {
  for (const auto& stored : presets_) {
    if (stored.file == file_or_guid) return &stored.preset;
  }
  if (auto guid = basekit::ParseInt(file_or_guid)) return FindGuid(static_cast<int>(*guid));
  return nullptr;
}

const FactoryPreset* Presets::FindGuid(int guid) const {
  for (const auto& stored : presets_) {
    // The float is cut towards zero: a stored GUID of 1001.5 answers to 1001.
    if (static_cast<int>(stored.preset.header.guid) == guid) return &stored.preset;
  }
  return nullptr;
}

// The text is decoded into a local record first, so bad JSON leaves the list as it was.
basekit::Result<void> Presets::Write(int guid, std::string_view text) {
  FactoryPreset preset;
  if (auto decoded = jsontext::Unmarshal(text, preset); !decoded) return basekit::Fail(decoded.error());
  // The argument wins over the GUID in the text: a record with GUID 7 written under 1200 is stored
  // as 1200.
  preset.header.guid = static_cast<float>(guid);
  for (auto& stored : presets_) {
    if (static_cast<int>(stored.preset.header.guid) == guid) {
      // Only the record is replaced; the entry keeps the file name it had.
      stored.preset = std::move(preset);
      return {};
    }
  }
  // A new GUID gets a file name made from it, 1200 giving "1200.json".
  presets_.push_back({basekit::Format("%d.json", guid), std::move(preset)});
  return {};
}

// Goes by the exact file name and leaves the header's GUID as given, so another entry may hold the
// same GUID; FindGuid then returns the earlier one.
void Presets::Save(std::string file, FactoryPreset preset) {
  for (auto& stored : presets_) {
    if (stored.file == file) {
      stored.preset = std::move(preset);
      return;
    }
  }
  presets_.push_back({std::move(file), std::move(preset)});
}

// Removes the first preset with that GUID; the entries behind it move up and keep their order.
basekit::Result<void> Presets::Delete(int guid) {
  auto found = std::ranges::find_if(presets_, [guid](const StoredPreset& stored) {
    return static_cast<int>(stored.preset.header.guid) == guid;
  });
  if (found == presets_.end()) return basekit::Fail(basekit::Format("factory preset with GUID %d not found", guid));
  presets_.erase(found);
  return {};
}

}  // namespace simhal
