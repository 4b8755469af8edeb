#pragma once
// The records of keyactor's files: the DSP scheme as far as keyactor reads it, the settings file
// keyactor.json and the parameters file, with their JSON forms.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"
#include "basekit/format.h"

namespace jsontext {
class Writer;
}

namespace keyactor {

struct ParameterValue {
  float value = 0;
  float min = 0;
  float max = 0;
};
using Parameters = std::map<std::string, ParameterValue>;

// One volume block of the DSP, names in upper case; `parameters` holds "GAIN" as the DSP last
// reported it and "BEFOREMUTE", the gain to restore on unmute.
struct VolumeBlock {
  bool grouped = false;
  std::string section;
  std::string channel;
  std::string block;
  Parameters parameters;

  // A name missing from the map reads as all zeros.
  float Get(const std::string& name) const {
    auto it = parameters.find(name);
    return it == parameters.end() ? 0.0f : it->second.value;
  }
};

// The scheme file down to each parameter's value, min and max.
struct SchemeBlock {
  Parameters parameters;
};
using SchemeChannel = std::map<std::string, SchemeBlock>;
using SchemeSection = std::map<std::string, SchemeChannel>;
struct Scheme {
  std::map<std::string, SchemeSection> structure;
};

// A block of the settings file: membership of the list is what groups it.
struct ConfigBlock {
  std::string section;
  std::string channel;
  std::string block;
  Parameters parameters;
};

struct KeyactorConfig {
  float volume_offset = 0;
  int volume_type = 0;
  bool aligned_volumes = false;
  std::vector<ConfigBlock> dsp_volume_blocks;
};

// step 2 dB, the player, aligned off, no block.
KeyactorConfig DefaultConfig();

basekit::Result<void> Decode(const nlohmann::json& object, ParameterValue& value);
basekit::Result<void> Decode(const nlohmann::json& object, SchemeBlock& block);
basekit::Result<void> Decode(const nlohmann::json& object, Scheme& scheme);
basekit::Result<void> Decode(const nlohmann::json& object, ConfigBlock& block);
basekit::Result<void> Decode(const nlohmann::json& object, KeyactorConfig& config);

// A grouped block as both files hold it: "IsGrouped" false and only "BEFOREMUTE" in its parameters.
void Encode(jsontext::Writer& out, const ConfigBlock& block);
void Encode(jsontext::Writer& out, const KeyactorConfig& config);

basekit::Fields FormatFields(const ParameterValue& value);
basekit::Fields FormatFields(const VolumeBlock& block);
basekit::Fields FormatFields(const ConfigBlock& block);
basekit::Fields FormatFields(const KeyactorConfig& config);

}  // namespace keyactor
