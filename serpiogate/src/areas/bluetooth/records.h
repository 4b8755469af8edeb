#pragma once
// The Bluetooth area's JSON records.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "basekit/error.h"
#include "frame/web.h"

namespace jsontext {
class Writer;
}

namespace serpiogate::bluetooth {

// A key that is absent or null leaves that setting alone; false and "" are applied.
struct BluetoothAdapterDto {
  std::optional<std::string> Alias;
  std::optional<bool> Powered;
  std::optional<bool> Pairable;
  std::optional<bool> Discoverable;
  std::optional<bool> AutoPower;
  std::optional<bool> AutoDiscoverable;
  std::optional<bool> SecurePairing;
  std::optional<bool> AlwaysDiscoverable;
  std::optional<std::string> Password;
};

struct BluetoothAdapterResponse {
  std::string Name;
  std::string Mac;
  std::string Alias;
  bool Powered = false;
  bool Pairable = false;
  bool Discoverable = false;
  bool IsDongle = false;
  bool AutoPower = false;
  bool AutoDiscoverable = false;
  bool SecurePairing = false;
  bool AlwaysDiscoverable = false;
  std::string Password;  // the pairing PIN as the manager keeps it, for the settings page to edit
};

struct BluetoothDeviceResponse {
  std::string Name;
  std::string Mac;
  bool Paired = false;
  bool Trusted = false;
  bool Connected = false;
};

// One notification of the manager; Content is its text as sent (JSON inside stays text).
struct BluetoothNotification {
  std::string Hostname;
  std::string MessageType;
  std::string Content;
};

void Encode(jsontext::Writer& out, const BluetoothAdapterResponse& record);
void Encode(jsontext::Writer& out, const BluetoothDeviceResponse& record);
void Encode(jsontext::Writer& out, const BluetoothNotification& record);
basekit::Result<void> Decode(const nlohmann::json& object, BluetoothAdapterDto& record);

// The records' schemas in the API description.
void DefineBluetoothRecords(Router& router);

}  // namespace serpiogate::bluetooth
