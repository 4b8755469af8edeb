#pragma once
// The auto-standby area's JSON records: the rule, read and written alike.

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <cstdint>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::powerwatch {

// When Active, the amplifier goes to standby once its input has stayed below DbThreshold (dB) for
// TimeThreshold. The power manager checks the ranges.
struct AutostandbyConfigDto {
  bool Active = false;
  float DbThreshold = 0;
  std::int32_t TimeThreshold = 0;
};

using PowerwatchSettingsResponse = AutostandbyConfigDto;

void Encode(jsontext::Writer& out, const AutostandbyConfigDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, AutostandbyConfigDto& record);

// The records' schemas in the API description.
void DefinePowerwatchRecords(Router& router);

}  // namespace serpiogate::powerwatch
