#include "src/fixer.h"

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "jsontext/reader.h"
#include "presetdoc/document.h"
#include "presetdoc/reading.h"

namespace outfixer {
namespace {

// What a channel naming a retired preset becomes; balancing, quantities and state stay.
void ResetToNoPreset(confsections::OutputConfigurationStruct& channel) {
  channel.GUID = "0";
  channel.Match = "NONE";
  channel.MatchGUID = "0";
  channel.Preset = "NONE";
  channel.SpeakerImpedance = "0";
  channel.Multi = false;
  channel.Disabled = false;
}

// The channel states of the top-level "PBTL" list, exact key only; none when it is missing or null.
std::vector<std::int64_t> PbtlOf(const std::string& text, const presetdoc::DevicePreset& preset) {
  auto document = jsontext::Parse(text);
  if (!document || !document->is_object()) return {};
  auto found = document->find("PBTL");
  if (found == document->end() || found->is_null()) return {};
  // The exact key wins over any other spelling when the document was decoded.
  return preset.PBTL;
}

}  // namespace

bool IsRetired(std::string_view preset) {
  for (std::string_view retired : kRetiredPresets) {
    if (basekit::EqualFold(preset, retired)) return true;
  }
  return false;
}

basekit::Result<std::int64_t> getChannelNumberFromName(std::string_view key) {
  const std::vector<std::string> parts = basekit::Split(basekit::ToLower(key), "chl");
  if (parts.size() < 2) return basekit::Fail(basekit::Format("invalid channel name %s", key));
  return basekit::ParseInt(parts[1]);
}

int Fix(const std::string& path, std::ostream& out, basekit::Logger& log) {
  out << basekit::Format("\nstarting outfixer for preset %s ", path);
  auto text = basekit::ReadFile(path);
  if (!text) {
    out << basekit::Format("error reading preset from file: %s", text.error().Text());
    return 1;
  }
  presetdoc::DevicePreset preset;
  if (auto decoded = jsontext::Unmarshal(*text, preset); !decoded) {
    out << basekit::Format("error unmarshalling preset: %s", decoded.error().Text());
    return 1;
  }
  const std::vector<std::int64_t> pbtl = PbtlOf(*text, preset);

  out << "\nstart to check output configuration";
  if (preset.OutputConfiguration) {
    for (auto& [key, channel] : *preset.OutputConfiguration) {
      if (IsRetired(channel.Preset)) {
        out << basekit::Format("\nfound OLD corvane preset (name: %s , GUID: %s) on %s\n", channel.Preset, channel.GUID,
                               key);
        out << "\nsetting to NONE because not compatible with newer corvane presets";
        ResetToNoPreset(channel);
      }
      if (pbtl.empty()) continue;
      out << basekit::Format("\nfound PBTL section , fixing output configuration state for channel %s", key);
      auto number = getChannelNumberFromName(key);
      // A channel the list does not cover stops the tool before anything is written: nothing is
      // left half mended.
      if (!number || *number < 1 || *number > static_cast<std::int64_t>(pbtl.size())) {
        out << basekit::Format("\ncannot take the state of channel %s from PBTL (%d entries)", key,
                               static_cast<int>(pbtl.size()));
        return 1;
      }
      channel.State = static_cast<std::int32_t>(pbtl[static_cast<std::size_t>(*number - 1)]);
    }
  }
  out << "\nend output configuration check";

  if (auto saved = presetdoc::SavePresetToFileSystem(preset, path, log); !saved) {
    out << basekit::Format("\nerror saving preset to %s : %s", path, saved.error().Text());
    out << "\nUnknown behaviour!";
    return 1;
  }
  return 0;
}

}  // namespace outfixer
