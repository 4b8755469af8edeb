#pragma once
// The microcontroller area's request and reply records and their JSON forms, channel groups and
// impedances included.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "confsections/groups.h"
#include "jsontext/writer.h"

namespace serpiogate::micro {

// The daemon's GenericResponse. The first route form shows it as it comes, leaving out an empty
// key; the second form (GenericMicroResponse) always writes both.
struct GenericResponse {
  std::string Type = {};
  std::string Result = {};
};
struct GenericMicroResponse {
  std::string Type = {};
  std::string Result = {};
};

struct MicroResponse {
  std::string Model = {};
  std::string SerialNumber = {};
  std::string FirmwareMicro = {};
  std::string SSProjectName = {};
  std::string SSProjectRevision = {};
  std::string SampleRate = {};
  std::string ParameterFileName = {};
  std::string ParameterRevision = {};
};

struct LastEditorResponse {
  std::int32_t LastEditor = 0;
};

// One channel of the status websocket.
struct ChannelStatusNotification {
  std::string Channel = {};
  bool Protection = false;
  std::int32_t Temperature = 0;
};
struct StatusNotification {
  std::vector<ChannelStatusNotification> Status = {};
};

struct AesDto {
  std::string Mode = {};
};
struct AesResponse {
  std::string Mode = {};
};

struct ProtectionResponse {
  std::string Channel = {};
  bool Protection = false;
};
struct TemperatureResponse {
  std::string Channel = {};
  std::int32_t Temperature = 0;
};
struct StatusResponse {
  std::string Channel = {};
  bool Protection = false;
  std::int32_t Temperature = 0;
};

struct HardwareComponentResponse {
  std::string Name = {};
  bool Expected = false;
  bool Detected = false;
};
struct HardwareResponse {
  std::vector<HardwareComponentResponse> Components = {};
  bool Match = false;
};

// ---- Channel groups ----

struct FilterMapDto {
  std::vector<std::int32_t> Filters = {};
};
// One band of a group's equaliser, as groups.json keeps it.
using FilterBlockDto = confsections::FilterBlock;
struct GroupDto {
  std::string Name = {};
  std::string Id = {};
  float Volume = 0;
  std::int32_t Delay = 0;
  std::int32_t Type = 0;
  std::vector<std::int32_t> Channels = {};  // written null when empty, as the daemon's lists come
  std::vector<std::int32_t> Mute = {};
  std::vector<std::int32_t> Polarity = {};
  std::vector<FilterMapDto> Filters = {};  // written [] when empty
  std::vector<FilterBlockDto> FiltersParameters = {};
  std::string Version = {};
};
struct GroupsResponse {
  std::vector<GroupDto> Groups = {};
};

// ---- Impedances ----

struct Impedance {
  std::uint64_t Value = 0;
  std::int32_t Tolerance = 0;
};
struct ImpedanceConfig {
  std::vector<Impedance> Impedances = {};
  bool Calibrated = false;
  std::int32_t Interval = 0;
  std::int32_t SilenceThr = 0;
  std::int32_t SineFreq = 0;
  std::int32_t SineGain = 0;
};

void Encode(jsontext::Writer& out, const GenericResponse& reply);
void Encode(jsontext::Writer& out, const GenericMicroResponse& reply);
void Encode(jsontext::Writer& out, const MicroResponse& reply);
void Encode(jsontext::Writer& out, const LastEditorResponse& reply);
void Encode(jsontext::Writer& out, const ChannelStatusNotification& reply);
void Encode(jsontext::Writer& out, const StatusNotification& reply);
void Encode(jsontext::Writer& out, const AesResponse& reply);
void Encode(jsontext::Writer& out, const ProtectionResponse& reply);
void Encode(jsontext::Writer& out, const TemperatureResponse& reply);
void Encode(jsontext::Writer& out, const StatusResponse& reply);
void Encode(jsontext::Writer& out, const HardwareComponentResponse& reply);
void Encode(jsontext::Writer& out, const HardwareResponse& reply);
void Encode(jsontext::Writer& out, const FilterMapDto& filters);
void Encode(jsontext::Writer& out, const GroupDto& group);
void Encode(jsontext::Writer& out, const GroupsResponse& groups);
void Encode(jsontext::Writer& out, const Impedance& impedance);
void Encode(jsontext::Writer& out, const ImpedanceConfig& config);

basekit::Result<void> Decode(const nlohmann::json& object, AesDto& body);
basekit::Result<void> Decode(const nlohmann::json& object, FilterMapDto& filters);
basekit::Result<void> Decode(const nlohmann::json& object, GroupDto& group);
basekit::Result<void> Decode(const nlohmann::json& object, Impedance& impedance);
basekit::Result<void> Decode(const nlohmann::json& object, ImpedanceConfig& config);

}  // namespace serpiogate::micro
