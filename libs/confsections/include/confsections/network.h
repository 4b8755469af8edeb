#pragma once
// wifi.json and ethernet.json: the network settings that the network manager keeps.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct WifiStruct {
  std::string APName = {};      // "ap-name": name of the device's own access point
  std::string APPassword = {};  // "ap-pwd": its pass phrase (a secret: never log it)
  bool APStatus = false;        // "ap-status": the access point is on
  std::string Method = {};      // "method": address method
  bool Power = false;           // "power": Wi-Fi is powered
  std::string Prefix = {};      // "prefix": put before the serial number in the access-point name

  bool operator==(const WifiStruct&) const = default;
};

struct EthernetStruct {
  std::string Method = {};  // "method": address method; "dhcp" in any case means DHCP

  bool operator==(const EthernetStruct&) const = default;
};

void Encode(jsontext::Writer& out, const WifiStruct& wifi);
basekit::Result<void> Decode(const nlohmann::json& object, WifiStruct& wifi);
void Encode(jsontext::Writer& out, const EthernetStruct& ethernet);
basekit::Result<void> Decode(const nlohmann::json& object, EthernetStruct& ethernet);

}  // namespace confsections
