#pragma once
// output-configuration.json: the loudspeaker configuration of each output channel, keyed by
// channel name ("CHL001" for the first output).

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct OutputConfigurationStruct {
  std::string Balancing = {};         // "balancing"
  std::string GUID = {};              // "guid": identifier of the loudspeaker preset
  std::string Match = {};             // "match"
  std::string MatchGUID = {};         // "match-guid"
  std::string MatchQty = {};          // "match-qty"
  std::string Preset = {};            // "preset": "NONE" after a factory reset
  std::string Qty = {};               // "qty"
  std::string SpeakerImpedance = {};  // "speaker-impedance"
  bool Multi = false;                 // "multi"
  bool Disabled = false;              // "disabled"
  std::int32_t State = 0;             // "state"

  bool operator==(const OutputConfigurationStruct&) const = default;
};

// Channel name to its configuration, written in ascending byte order of the names.
using OutputConfigurationSection = std::map<std::string, OutputConfigurationStruct>;

void Encode(jsontext::Writer& out, const OutputConfigurationStruct& output);
basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationStruct& output);

}  // namespace confsections
