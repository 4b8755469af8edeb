#pragma once
// The netwarden area's request records, and the contract's Service built from one.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "frame/web.h"
#include "netwarden.pb.h"

namespace serpiogate::netwarden_area {

struct NetwardenNetInterfaceDto {
  std::string Method;
  std::string Interface;
  std::string Address;
  std::int32_t MTU = 0;
};

struct NetwardenIpv4AddressDto {
  std::string Address;
  std::string Netmask;
};

struct NetwardenIpv4Dto {
  std::string Method;
  std::vector<NetwardenIpv4AddressDto> Addresses;
  std::string Gateway;
  std::vector<std::string> Dns;
};

// A connection's credential, such as a Wi-Fi pass phrase: passed on as given, never logged.
struct NetwardenSecretDto {
  std::string Key;
  std::string Value;
};

struct NetwardenServiceDto {
  std::string Name;
  std::string Type;
  std::string State;
  std::optional<NetwardenNetInterfaceDto> Ethernet;
  std::vector<std::string> Domains;
  std::vector<std::string> Nameservers;
  std::optional<NetwardenIpv4Dto> IPv4;
  bool Autoconnect = false;
  std::string UUID;
  std::vector<NetwardenSecretDto> Secrets;
  bool LinkLocal = false;
};

struct NetwardenHostnameDto {
  std::string Hostname;
};

basekit::Result<void> Decode(const nlohmann::json& object, NetwardenNetInterfaceDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, NetwardenIpv4AddressDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, NetwardenIpv4Dto& record);
basekit::Result<void> Decode(const nlohmann::json& object, NetwardenSecretDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, NetwardenServiceDto& record);
basekit::Result<void> Decode(const nlohmann::json& object, NetwardenHostnameDto& record);

// A fresh Service from the record: no Ethernet or IPv4 message where the record has none, the
// lists, addresses and secrets in their order.
netwarden::Service serviceDtoToGrpcService(const NetwardenServiceDto& record);

// The records' schemas in the API description.
void DefineNetwardenRecords(Router& router);

}  // namespace serpiogate::netwarden_area
