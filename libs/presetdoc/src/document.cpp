#include "presetdoc/document.h"

#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace presetdoc {
namespace {

// Sorted keys for every object inside AudioSettings, and every number there through a float64: the
// DSP's values are generic numbers, written as the hardware daemon's peers read them.
constexpr jsontext::Options kDocumentForm = {
    .indent = jsontext::Indent::kFourSpaces,
    .keys = jsontext::Keys::kSorted,
    .numbers = jsontext::Numbers::kFloat64,
};

}  // namespace

void Encode(jsontext::Writer& out, const DevicePresetHeader& header) {
  out.BeginObject();
  out.Field("Version", header.Version);
  out.Field("Name", header.Name);
  out.Field("Model", header.Model);
  out.Field("Scheme", header.Scheme);
  out.Field("BlockDataSize", header.BlockDataSize);
  out.Field("Creator", header.Creator);
  if (!header.Type.empty()) out.Field("Type", header.Type);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, DevicePresetHeader& header) {
  jsontext::ObjectReader in(object);
  in.Read("Version", header.Version)
      .Read("Name", header.Name)
      .Read("Model", header.Model)
      .Read("Scheme", header.Scheme)
      .Read("BlockDataSize", header.BlockDataSize)
      .Read("Creator", header.Creator)
      .Read("Type", header.Type);
  return in.Finish();
}

void Encode(jsontext::Writer& out, const DevicePreset& preset) {
  out.BeginObject();
  out.Field("Header", preset.Header);
  out.Field("AudioSettings", preset.AudioSettings);
  out.Field("Groups", preset.Groups);
  out.Field("OutputConfiguration", preset.OutputConfiguration);
  out.Field("Wifi", preset.Wifi);
  out.Field("Ethernet", preset.Ethernet);
  out.Field("Bluetooth", preset.Bluetooth);
  out.Field("Player", preset.Player);
  if (!preset.FIR.empty()) out.Field("FIR", preset.FIR);
  if (preset.AES) out.Field("AES", preset.AES);
  if (!preset.Labels.empty()) {
    out.Key("Labels");
    confsections::EncodePresetLabels(out, preset.Labels);  // presets never carry "media"
  }
  if (!preset.PBTL.empty()) out.Field("PBTL", preset.PBTL);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, DevicePreset& preset) {
  jsontext::ObjectReader in(object);
  in.Read("Header", preset.Header)
      .Read("AudioSettings", preset.AudioSettings)
      .Read("Groups", preset.Groups)
      .Read("OutputConfiguration", preset.OutputConfiguration)
      .Read("Wifi", preset.Wifi)
      .Read("Ethernet", preset.Ethernet)
      .Read("Bluetooth", preset.Bluetooth)
      .Read("Player", preset.Player)
      .Read("FIR", preset.FIR)
      .Read("AES", preset.AES)
      .Read("Labels", preset.Labels)
      .Read("PBTL", preset.PBTL);
  return in.Finish();
}

basekit::Result<std::string> Marshal(const DevicePreset& preset) { return jsontext::Marshal(preset, kDocumentForm); }

basekit::Result<std::string> Marshal(const DevicePresetHeader& header, basekit::Logger* log) {
  auto text = jsontext::Marshal(header, kDocumentForm);
  if (!text && log != nullptr) log->Error("Cannot marshal preset header into JSON : %+v", text.error());
  return text;
}

basekit::Result<std::string> MarshalSection(const nlohmann::json& section, basekit::Logger* log) {
  auto text = jsontext::Marshal(section, kDocumentForm);
  if (!text && log != nullptr) {
    log->Error("Cannot marshal object %+v into JSON : %+v",
               section.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), text.error());
  }
  return text;
}

bool IsNeverAppliedSection(std::string_view name) {
  const std::string upper = basekit::ToUpper(name);
  for (std::string_view never : kNeverAppliedSections) {
    if (upper == never) return true;
  }
  return false;
}

std::vector<std::string> GetDSPSections(const DevicePreset& preset) {
  std::vector<std::string> sections;
  if (!preset.AudioSettings) return sections;
  // The map's own order is ascending byte order.
  for (const auto& [name, value] : *preset.AudioSettings) {
    if (!IsNeverAppliedSection(name)) sections.push_back(name);
  }
  return sections;
}

}  // namespace presetdoc
