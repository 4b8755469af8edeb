#include "presetdoc/reading.h"

#include <unordered_set>
#include <utility>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"

namespace presetdoc {
namespace {

struct Title {
  std::string_view key;
  std::string_view title;
};

constexpr Title kTitles[] = {
    {"Header", "HEADER"},
    {"AudioSettings", "AUDIO SETTINGS"},
    {"Groups", "GROUPS"},
    {"OutputConfiguration", "OUTPUT CONFIGURATION"},
    {"Wifi", "WIFI"},
    {"Ethernet", "ETHERNET"},
    {"Bluetooth", "BLUETOOTH"},
    {"Player", "PLAYER"},
    {"FIR", "FIR"},
    {"AES", "AES"},
    {"Labels", "LABELS"},
};

// The document's top level with the first occurrence of each key (a later duplicate is dropped);
// inside the sections the parser's own rule holds. A text that is not JSON, or that nests deeper
// than the library's parser takes, gives that parser's error.
basekit::Result<nlohmann::json> ParseTopLevel(std::string_view text) {
  std::unordered_set<std::string> seen;
  bool too_deep = false;
  auto first_only = [&seen, &too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= jsontext::kMaxDepth) {
      too_deep = true;  // dropped here; the whole text is refused below
      return false;
    }
    if (event == Event::key && depth == 1) return seen.insert(parsed.get<std::string>()).second;
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), first_only, /*allow_exceptions=*/false);
  if (value.is_discarded() || too_deep) {
    // The library's parser gives the system's wording of the error.
    auto parsed = jsontext::Parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    return parsed;
  }
  return value;
}

// Decodes `value` over a copy of `member`: the member changes only when the whole value decodes.
template <class T>
basekit::Result<void> DecodeWhole(const nlohmann::json& value, T& member) {
  T decoded = member;
  if (auto result = jsontext::DecodeInto(value, decoded); !result) return result;
  member = std::move(decoded);
  return {};
}

class SectionReader {
 public:
  SectionReader(const nlohmann::json& document, basekit::Logger& log) : document_(document), log_(log) {}

  template <class T>
  basekit::Result<void> Required(std::string_view key, T& member) {
    const nlohmann::json* value = Find(key);
    if (value == nullptr) return basekit::Fail(basekit::Format("section %s does not exist on preset", SectionTitle(key)));
    if (auto result = DecodeWhole(*value, member); !result) {
      log_.Error("Cannot unmarshal section %s : %+v", SectionTitle(key), result.error());
      return result;
    }
    return {};
  }

  template <class T>
  void Optional(std::string_view key, T& member) {
    const nlohmann::json* value = Find(key);
    if (value == nullptr) {
      log_.Warning("Section %s does not exist on preset, default will be used", SectionTitle(key));
    } else if (auto result = DecodeWhole(*value, member); !result) {
      log_.Warning("Section %s is not compatible with current preset format, default will be used : %+v",
                   SectionTitle(key), result.error());
    }
  }

 private:
  // The exact key only: a section spelled "header" is not the Header.
  const nlohmann::json* Find(std::string_view key) const {
    if (!document_.is_object()) return nullptr;
    const auto found = document_.find(key);
    return found == document_.end() ? nullptr : &*found;
  }

  const nlohmann::json& document_;
  basekit::Logger& log_;
};

}  // namespace

std::string_view SectionTitle(std::string_view key) {
  for (const Title& title : kTitles) {
    if (title.key == key) return title.title;
  }
  return key;
}

basekit::Result<DevicePreset> ReadPresetFromJSON(std::string_view text, const PresetDefaults& defaults,
                                                 basekit::Logger& log) {
  DevicePreset preset = defaults.GetDefaultPreset();
  auto document = ParseTopLevel(text);
  if (!document) return std::unexpected(document.error());

  SectionReader in(*document, log);
  if (auto r = in.Required("Header", preset.Header); !r) return std::unexpected(r.error());
  if (auto r = in.Required("AudioSettings", preset.AudioSettings); !r) return std::unexpected(r.error());
  if (auto r = in.Required("Groups", preset.Groups); !r) return std::unexpected(r.error());
  if (auto r = in.Required("OutputConfiguration", preset.OutputConfiguration); !r) return std::unexpected(r.error());
  if (auto r = in.Required("Wifi", preset.Wifi); !r) return std::unexpected(r.error());
  if (auto r = in.Required("Ethernet", preset.Ethernet); !r) return std::unexpected(r.error());
  if (auto r = in.Required("Bluetooth", preset.Bluetooth); !r) return std::unexpected(r.error());
  in.Optional("Player", preset.Player);
  in.Optional("FIR", preset.FIR);
  in.Optional("AES", preset.AES);
  in.Optional("Labels", preset.Labels);
  return preset;
}

basekit::Result<DevicePreset> ReadPresetFromFile(const std::string& path, const PresetDefaults& defaults,
                                                 basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    log.Error("Cannot read file %s : %+v", path, text.error());
    return std::unexpected(text.error());
  }
  return ReadPresetFromJSON(*text, defaults, log);
}

basekit::Result<void> SavePresetToFileSystem(const DevicePreset& preset, const std::string& path,
                                             basekit::Logger& log, mode_t mode) {
  log.Info("Writing preset into %s", path);
  auto text = Marshal(preset);
  if (!text) return std::unexpected(text.error());
  return basekit::Write(path, *text, mode);
}

}  // namespace presetdoc
