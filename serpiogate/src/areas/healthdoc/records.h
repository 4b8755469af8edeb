#pragma once
// The diagnostics area's JSON records: the request bodies and the replies (every key always
// written, in this order). The lists the area builds are written [] when empty; the lists copied
// from a reply (Cpu, Notes) are null when the reply has none.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::healthdoc {

struct LoggerSessionParametersDto {
  std::string Name;
  std::int32_t Tick = 0;
};

// A systemd unit and the action to run on it, passed to the daemon as given.
struct ServiceActionDto {
  std::string Name;
  std::string Action;
};

struct HealthdocEventResponse {
  std::string Id;
  std::int32_t Type = 0;
  std::string Name;
  std::string Description;
  std::string Date;
  std::string Origin;
  std::string Serial;
};

// A monitored device's event, and the frames of /healthdoc/ws/events: the same seven keys.
using EventNotification = HealthdocEventResponse;

struct HealthdocEventsResponse {
  std::vector<HealthdocEventResponse> Events;
};

struct HealthdocLoggerResponse {
  bool Running = false;
  std::string Instance;
};

struct HealthdocLogResponse {
  std::string Path;  // the daemon's text, never opened here
  std::string Name;
  std::string Content;
};

struct EnvironmentVariableResponse {
  std::string Key;
  std::string Value;
};

// The change log's document. An absent (or null) Notes is written null; an empty list [].
struct ReleaseNotesResponse {
  std::string Tag;
  std::string Date;
  std::optional<std::vector<std::string>> Notes;
};

struct SystemdServiceResponse {
  std::string Name;
  std::string Path;
  std::int32_t JobId = 0;
  std::string ActiveState;
  std::string Version;  // empty when the version list has no entry of the unit's name
};

// The frames of /healthdoc/ws/systemStatus: one sample of the system's load.
struct SystemStatusNotification {
  std::int32_t MemTotal = 0;
  std::int32_t MemUsed = 0;
  std::int32_t MemAvailable = 0;
  std::vector<float> Cpu;  // one per CPU; null when the sample has none
  std::int32_t DiskTotal = 0;
  std::int32_t DiskUsed = 0;
  std::int32_t DiskAvailable = 0;
};

struct BooleanLegacyResponse {
  bool Content = false;
};

void Encode(jsontext::Writer& out, const HealthdocEventResponse& record);
void Encode(jsontext::Writer& out, const HealthdocEventsResponse& record);
void Encode(jsontext::Writer& out, const HealthdocLoggerResponse& record);
void Encode(jsontext::Writer& out, const HealthdocLogResponse& record);
void Encode(jsontext::Writer& out, const EnvironmentVariableResponse& record);
void Encode(jsontext::Writer& out, const ReleaseNotesResponse& record);
void Encode(jsontext::Writer& out, const SystemdServiceResponse& record);
void Encode(jsontext::Writer& out, const SystemStatusNotification& record);
void Encode(jsontext::Writer& out, const BooleanLegacyResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, LoggerSessionParametersDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, ServiceActionDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, ReleaseNotesResponse& record);

// The records' schemas in the API description.
void DefineHealthdocRecords(Router& router);

}  // namespace serpiogate::healthdoc
