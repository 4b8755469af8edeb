#pragma once
// The remote-control area's JSON records: the replies (every key always written) and the request
// bodies.

#include "frame/web.h"
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace serpiogate {
}  // namespace serpiogate

namespace serpiogate::keyactor {

struct KeyactorConfigurationResponse {
  std::int32_t Type = 0;  // 0: the volume keys drive the media player, 1: the DSP volume group
  bool Aligned = false;   // the blocks of the group move together
  float Offset = 0;       // the step of a volume key, in dB
};

// A key that is absent or null leaves that setting alone.
struct KeyactorConfigurationDto {
  std::optional<std::int32_t> Type;
  std::optional<bool> Aligned;
  std::optional<float> Offset;
};

struct VolumeBlockInfoResponse {
  std::string Section;
  std::string Channel;
  std::string Block;
};

struct VolumeBlockInfoDto {
  std::string Section;
  std::string Channel;
  std::string Block;
};

void Encode(jsontext::Writer& out, const KeyactorConfigurationResponse& record);
void Encode(jsontext::Writer& out, const VolumeBlockInfoResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, KeyactorConfigurationDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, VolumeBlockInfoDto& record);

// The records' schemas in the API description.
void DefineKeyactorRecords(Router& router);

}  // namespace serpiogate::keyactor
