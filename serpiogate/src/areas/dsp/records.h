#pragma once
// The DSP area's request and reply records and their JSON forms.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "jsontext/writer.h"

namespace serpiogate::dsp {

// The hardware daemon's reply of most calls, both keys always written.
struct GenericResponse {
  std::string Type = {};
  std::string Result = {};
};

// One meter reading, as the autosend websocket sends it.
struct Autosend {
  std::string Table = {};
  std::string Channel = {};
  float Value = 0;
};

// A parameter write sent on the commands websocket.
struct DspSetRequest {
  std::string Section = {};
  std::string Channel = {};
  std::string Block = {};
  std::string Parameter = {};
  float Value = 0;
};

// One channel's output configuration as the hardware daemon keeps it: every value a text.
struct OutConfEntry {
  std::string Channel = {};
  std::string Preset = {};
  std::string Qty = {};
  std::string Match = {};
  std::string Matchqty = {};
  std::string Matchguid = {};
  std::string Guid = {};
  std::string Balancing = {};
  std::string SpeakerImpedance = {};
  std::int32_t State = 0;
  bool Multi = false;
  bool Disabled = false;
};

// The daemon's whole output configuration as the first route form shows it: {"conf":[...]}, each
// entry without its empty, zero and false members, and {} when there is no entry.
struct OutConf {
  std::vector<OutConfEntry> conf;
};

// Body of PUT /dsp/output-configuration/onchannel.
struct OutputConfigurationLegacyDto {
  std::string Channel = {};
  std::string Preset = {};
  std::string Qty = {};
  std::string Match = {};
  std::string Matchqty = {};
  std::string Matchguid = {};
  std::string Guid = {};
  std::string Balancing = {};
  std::string SpeakerImpedance = {};
  std::int32_t State = 0;
};

// Body of PUT /v2/dsp/output-configuration.
struct OutputConfigurationDto {
  std::int32_t Index = 0;
  std::string Channel = {};
  std::string Preset = {};
  std::int32_t Qty = 0;
  std::string Match = {};
  std::int32_t MatchQty = 0;
  std::int32_t MatchGuid = 0;
  std::int32_t Guid = 0;
  bool Balancing = false;
  std::int32_t SpeakerImpedance = 0;
  std::int32_t State = 0;
};

// One entry of GET /v2/dsp/output-configuration: the members of the body above, with the two flags
// that only the daemon sets written before State.
struct OutputConfigurationResponse {
  OutputConfigurationDto Configuration = {};
  bool Multi = false;
  bool Disabled = false;
};

void Encode(jsontext::Writer& out, const GenericResponse& reply);
void Encode(jsontext::Writer& out, const Autosend& reading);
void Encode(jsontext::Writer& out, const OutConfEntry& entry);
void Encode(jsontext::Writer& out, const OutConf& conf);
void Encode(jsontext::Writer& out, const OutputConfigurationResponse& entry);

basekit::Result<void> Decode(const nlohmann::json& object, DspSetRequest& request);
basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationLegacyDto& dto);
basekit::Result<void> Decode(const nlohmann::json& object, OutputConfigurationDto& dto);

// The conversions of the /v2 output-configuration routes.
std::vector<OutputConfigurationResponse> ToResponses(const std::vector<OutConfEntry>& entries);
OutConfEntry ToEntry(const OutputConfigurationDto& dto);
OutConfEntry ToEntry(const OutputConfigurationLegacyDto& dto);

}  // namespace serpiogate::dsp
