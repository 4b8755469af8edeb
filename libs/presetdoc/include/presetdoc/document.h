#pragma once
// The device preset document: the whole configurable state of the device in one JSON document. The
// same text is a stored preset file "<GUID>.json", the backup file, and the Content of the device
// preset contract, so its text form is exact:
//
//   - members in declaration order; keys of AudioSettings, OutputConfiguration, Labels and of every
//     object inside AudioSettings in ascending byte order;
//   - four spaces of indentation per level, no final newline;
//   - < > & U+2028 U+2029 inside strings as \u003c \u003e \u0026 \u2028 \u2029;
//   - numbers in their shortest form: single precision for the float32 members of the sections,
//     double precision inside AudioSettings (where integers pass as doubles too), in exponent form
//     outside 1e-6 <= |x| < 1e21.
//
// This header includes the whole nlohmann::json: AudioSettings holds the DSP's sections as the
// hardware daemon delivers them, as generic JSON values kept without interpretation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "basekit/error.h"
#include "confsections/bluetooth.h"
#include "confsections/fir.h"
#include "confsections/groups.h"
#include "confsections/labels.h"
#include "confsections/network.h"
#include "confsections/output_configuration.h"
#include "confsections/player.h"

namespace basekit {
class Logger;
}

namespace jsontext {
class Writer;
}

namespace presetdoc {

// The document's "Header".
struct DevicePresetHeader {
  std::int32_t Version = 0;        // "Version": the service's PresetVersion when the preset was made
  std::string Name = {};           // "Name"
  std::int32_t Model = 0;          // "Model": model number of the device that made it
  std::string Scheme = {};         // "Scheme": the DSP program on the board when it was made
  std::int32_t BlockDataSize = 0;  // "BlockDataSize": 0 in presets made by the preset service
  std::string Creator = {};        // "Creator": "SERPIO" or "TALMORA"
  std::string Type = {};           // "Type": written only when not empty; "" is a whole-device preset

  bool operator==(const DevicePresetHeader&) const = default;
};

// DSP section name ("INPUT", "MATRIX", ...) to the section's parameters, as the DSP delivers them.
using AudioSettingsMap = std::map<std::string, nlohmann::json>;

struct DevicePreset {
  DevicePresetHeader Header = {};  // "Header"
  // The three sections below are written as null when the preset has none, and as {} or [] when it
  // has an empty one, so that a stored document reads back and is written again unchanged.
  std::optional<AudioSettingsMap> AudioSettings = {};                             // "AudioSettings"
  std::optional<confsections::GroupsSection> Groups = {};                         // "Groups", in slot order
  std::optional<confsections::OutputConfigurationSection> OutputConfiguration = {};  // "OutputConfiguration"
  confsections::WifiStruct Wifi = {};            // "Wifi", always written
  confsections::EthernetStruct Ethernet = {};    // "Ethernet", always written
  confsections::BluetoothStruct Bluetooth = {};  // "Bluetooth", always written
  confsections::PlayerStruct Player = {};        // "Player", always written
  confsections::FirSection FIR = {};             // "FIR", written only when not empty
  bool AES = false;                              // "AES", written only when true
  confsections::LabelsConfiguration Labels = {};  // "Labels", written only when it has a matrix
  // "PBTL": one channel mode per channel, the output-configuration fixer's key. The preset service
  // never reads it from a document, so it never writes it; written only when not empty.
  std::vector<std::int64_t> PBTL = {};

  bool operator==(const DevicePreset&) const = default;
};

void Encode(jsontext::Writer& out, const DevicePresetHeader& header);
basekit::Result<void> Decode(const nlohmann::json& object, DevicePresetHeader& header);
void Encode(jsontext::Writer& out, const DevicePreset& preset);
// The whole document at once, for tools that mend a stored file and write it back: every section
// decoded over the record as it is (exact key, then any case; unknown keys ignored; a wrong type
// fails), "PBTL" included. The preset service reads documents section by section instead
// (presetdoc/reading.h).
basekit::Result<void> Decode(const nlohmann::json& object, DevicePreset& preset);

// The whole document as text. Fails only for a number that JSON cannot carry (NaN, infinities);
// logs nothing.
basekit::Result<std::string> Marshal(const DevicePreset& preset);

// The header alone as text in the same form (a header list entry of the contract). On failure, with
// a logger, logs at error "Cannot marshal preset header into JSON : <error>".
basekit::Result<std::string> Marshal(const DevicePresetHeader& header, basekit::Logger* log = nullptr);

// One AudioSettings value as text in the same form: what an apply sends to the hardware daemon. On
// failure, with a logger, logs at error "Cannot marshal object <object> into JSON : <error>".
basekit::Result<std::string> MarshalSection(const nlohmann::json& section, basekit::Logger* log = nullptr);

// The DSP sections that are never listed, offered or applied, compared in upper case.
inline constexpr std::string_view kNeverAppliedSections[] = {"FACTORY", "GAINCORRECTION", "DCBLOCK", "SAFETY",
                                                            "INMETERS"};
bool IsNeverAppliedSection(std::string_view name);

// The keys of AudioSettings less the never-applied sections, their case unchanged, in ascending byte
// order.
std::vector<std::string> GetDSPSections(const DevicePreset& preset);

}  // namespace presetdoc
