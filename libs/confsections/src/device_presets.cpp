#include "confsections/device_presets.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"
#include "settings_text.h"

namespace confsections {
namespace {

constexpr std::string_view kKnownKeys[] = {"LastAppliedPreset", "MaxPresets", "PresetVersion"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The settings store keeps keys without their case, so every key it writes back is lower case.
nlohmann::json LowerKeys(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json object = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) object[Lower(it.key())] = LowerKeys(it.value());
    return object;
  }
  if (value.is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(LowerKeys(element));
    return array;
  }
  return value;
}

}  // namespace

void Encode(jsontext::Writer& out, const DevicePresetServiceStruct& settings) {
  out.BeginObject();
  out.Field("LastAppliedPreset", settings.LastAppliedPreset);
  out.Field("MaxPresets", settings.MaxPresets);
  out.Field("PresetVersion", settings.PresetVersion);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, DevicePresetServiceStruct& settings) {
  jsontext::ObjectReader in(object);
  in.Read("LastAppliedPreset", settings.LastAppliedPreset)
      .Read("MaxPresets", settings.MaxPresets)
      .Read("PresetVersion", settings.PresetVersion);
  return in.Finish();
}

namespace detail {

basekit::Result<std::string> SettingsText(const DevicePresetServiceStruct& values,
                                          const std::map<std::string, std::string>& others) {
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [key, text] : others) {
    auto value = jsontext::Parse(text);
    if (!value) return std::unexpected(value.error());
    all[key] = std::move(*value);
  }
  all["lastappliedpreset"] = values.LastAppliedPreset;
  all["maxpresets"] = values.MaxPresets;
  all["presetversion"] = values.PresetVersion;
  return jsontext::Marshal(all, {.indent = jsontext::Indent::kTwoSpaces});
}

}  // namespace detail

basekit::Result<DevicePresetSettings> DevicePresetSettings::Load(std::string path) {
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  auto parsed = jsontext::Parse(*text);
  if (!parsed) return std::unexpected(parsed.error());
  DevicePresetServiceStruct values;
  if (auto decoded = DecodeSection(*parsed, values); !decoded) return std::unexpected(decoded.error());

  std::map<std::string, std::string> others;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const std::string key = Lower(it.key());
    bool known = false;
    for (std::string_view name : kKnownKeys) known = known || key == Lower(name);
    if (known) continue;
    auto compact = jsontext::Marshal(LowerKeys(it.value()));
    if (!compact) return std::unexpected(compact.error());
    others[key] = std::move(*compact);
  }
  return DevicePresetSettings(std::move(path), std::move(values), std::move(others));
}

std::optional<std::string> DevicePresetSettings::Other(std::string_view key) const {
  const auto found = others_.find(Lower(key));
  if (found == others_.end()) return std::nullopt;
  return found->second;
}

basekit::Result<void> DevicePresetSettings::SetLastAppliedPreset(std::string name) {
  values_.LastAppliedPreset = std::move(name);
  return Save();
}

basekit::Result<std::string> DevicePresetSettings::Text() const { return detail::SettingsText(values_, others_); }

basekit::Result<void> DevicePresetSettings::Save() const {
  std::fputs("Attempting to write configuration to file.\n", stderr);
  auto text = Text();
  if (!text) return std::unexpected(text.error());
  return basekit::Write(path_, *text, SectionFile<DevicePresetServiceStruct>::kMode);
}

}  // namespace confsections
