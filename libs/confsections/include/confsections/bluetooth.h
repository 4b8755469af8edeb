#pragma once
// bluetooth.json: the Bluetooth manager's persistent settings.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct BluetoothStruct {
  std::string Alias = {};           // "alias"
  bool DiscoverableOnBoot = false;  // "discoverable-on-boot"
  bool PairableOnBoot = false;      // "pairable-on-boot"
  bool PowerOnBoot = false;         // "power-on-boot"
  std::string Password = {};        // "password": the pairing PIN (a secret: never log it)
  bool AlwaysDiscoverable = false;  // "alwaysDiscoverable"
  bool SecurePairing = false;       // "securePairing"

  bool operator==(const BluetoothStruct&) const = default;
};

// The record in declaration order, as a device preset carries it.
void Encode(jsontext::Writer& out, const BluetoothStruct& bluetooth);
// The order in which the Bluetooth manager writes bluetooth.json: power-on-boot, alias,
// discoverable-on-boot, pairable-on-boot, password, alwaysDiscoverable, securePairing.
void EncodeBluetoothFile(jsontext::Writer& out, const BluetoothStruct& bluetooth);
basekit::Result<void> Decode(const nlohmann::json& object, BluetoothStruct& bluetooth);

}  // namespace confsections
