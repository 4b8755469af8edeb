#pragma once
// The network area's JSON records (request bodies and the version-2 replies, every reply key
// always written).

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

namespace serpiogate::network {

struct Ipv4ConfigurationLegacyDto {
  std::string method;
  std::string address;
  std::string netmask;
  std::string gateway;
};

struct Ipv4ConfigurationDto {
  std::string method;
  std::string address;
  std::string netmask;
  std::string gateway;
  std::vector<std::string> dns;
};

struct PasswordDto {
  std::string Password;
};

struct APModeSettingsLegacyDto {
  std::string name;
  std::string password;
};

struct APModeSettingsDto {
  std::string Name;
  std::string Password;
  std::string Prefix;
};

// A key that is absent or null is left alone: the access point is not switched, its settings
// are not sent.
struct APModeStatusDto {
  std::optional<bool> Enabled;
  std::optional<APModeSettingsDto> Settings;
};

struct NetworkInterfaceResponse {
  std::string Name;
  std::string Mac;
  std::int32_t Rx = 0;  // the network manager's megabyte counts
  std::int32_t Tx = 0;
};

struct APModeResponse {
  std::string Name;
  std::string Password;
  std::string Prefix;
};

basekit::Result<void> Decode(const nlohmann::json& object, Ipv4ConfigurationLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, Ipv4ConfigurationDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, PasswordDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, APModeSettingsLegacyDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, APModeSettingsDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, APModeStatusDto& record);
void Encode(jsontext::Writer& out, const NetworkInterfaceResponse& record);
void Encode(jsontext::Writer& out, const APModeResponse& record);

// The records' schemas in the API description.
void DefineNetworkRecords(Router& router);

}  // namespace serpiogate::network
