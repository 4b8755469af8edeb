#pragma once
// device-presets.json: the device preset service's settings, and the settings store that reads
// them over their defaults and writes them all back.

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

inline constexpr std::int64_t kDefaultMaxPresets = 1000;
inline constexpr std::int64_t kDefaultPresetVersion = 2;

struct DevicePresetServiceStruct {
  std::string LastAppliedPreset = {};                  // "LastAppliedPreset"
  std::int64_t MaxPresets = kDefaultMaxPresets;        // "MaxPresets": GUIDs 0 to MaxPresets - 1
  std::int64_t PresetVersion = kDefaultPresetVersion;  // "PresetVersion": of new preset headers

  bool operator==(const DevicePresetServiceStruct&) const = default;
};

// The record with its keys as declared (LastAppliedPreset, MaxPresets, PresetVersion).
void Encode(jsontext::Writer& out, const DevicePresetServiceStruct& settings);
basekit::Result<void> Decode(const nlohmann::json& object, DevicePresetServiceStruct& settings);

// The preset service's settings file. It is read once over the defaults (keys matched without
// regard to case) and rewritten whole when a setting changes: every key it holds, the three
// settings and any other key the file had, in lower case and ascending order, indented by two
// spaces, mode 0600 (it holds the access point's fallback pass phrase). It has no lock: the owner serialises the calls that read and change it.
class DevicePresetSettings {
 public:
  // Fails when the file is missing, unreadable, not a JSON object, or holds a setting of the
  // wrong type.
  static basekit::Result<DevicePresetSettings> Load(std::string path);
  // The three settings at their defaults and no other key, to be written to `path`.
  static DevicePresetSettings Defaults(std::string path) { return DevicePresetSettings(std::move(path), {}, {}); }

  const std::string& Path() const { return path_; }
  const DevicePresetServiceStruct& Values() const { return values_; }
  // Another key of the file (matched without regard to case), its value as compact JSON text.
  std::optional<std::string> Other(std::string_view key) const;

  // Sets the name in memory, then rewrites the whole file; the name stays set when the write fails.
  basekit::Result<void> SetLastAppliedPreset(std::string name);

  // The file's text as Save writes it.
  basekit::Result<std::string> Text() const;
  basekit::Result<void> Save() const;

 private:
  DevicePresetSettings(std::string path, DevicePresetServiceStruct values, std::map<std::string, std::string> others)
      : path_(std::move(path)), values_(std::move(values)), others_(std::move(others)) {}

  std::string path_ = {};
  DevicePresetServiceStruct values_;
  // The file's other keys, lower-cased, each with its value as compact JSON text.
  std::map<std::string, std::string> others_;
};

}  // namespace confsections
