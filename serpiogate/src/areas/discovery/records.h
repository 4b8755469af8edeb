#pragma once
// The discovery area's JSON records.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::discovery {

// One amplifier found on the local network; the relay's frames hold the same records.
struct DiscoveredDeviceResponse {
  std::string Hostname;
  std::string Ip;
  std::string Interface;
  std::int32_t Port = 0;
  std::string Model;
  std::string Version;
  std::string Serial;
  std::int32_t InChannels = 0;
  std::int32_t OutChannels = 0;
};

// {"Devices":[...]}, [] when none are found.
struct DiscoveredDevicesResponse {
  std::vector<DiscoveredDeviceResponse> Devices;
};

struct PeerscoutSettingsDto {
  bool Running = false;
  std::string ServiceString;
  std::int32_t Timeout = 0;  // milliseconds
};

struct PeerscoutSettingsResponse {
  bool Running = false;
  std::string ServiceString;
  std::int32_t Timeout = 0;
};

void Encode(jsontext::Writer& out, const DiscoveredDeviceResponse& record);
void Encode(jsontext::Writer& out, const DiscoveredDevicesResponse& record);
void Encode(jsontext::Writer& out, const PeerscoutSettingsResponse& record);
basekit::Result<void> Decode(const nlohmann::json& object, PeerscoutSettingsDto& record);

// The records' schemas in the API description.
void DefineDiscoveryRecords(Router& router);

}  // namespace serpiogate::discovery
