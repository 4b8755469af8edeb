#pragma once
// What the manager reports: the adapter status, the remote devices, and the notifications of its
// stream with the JSON texts of their content.

#include <cstddef>
#include <string>

namespace btwarden {

// The pairing PIN's length in bytes.
inline constexpr std::size_t kMinPinLength = 6;
inline constexpr std::size_t kMaxPinLength = 20;

// The adapter status; its JSON form is the content of "adapterchange" notifications.
struct Status {
  std::string Name = {};
  std::string Mac = {};  // upper case
  bool Powered = false;
  bool Pairable = false;
  bool Discoverable = false;
  std::string Alias = {};
  bool IsDongle = false;
  bool AlwaysDiscoverable = false;
  bool SecurePairing = false;
  std::string Password = {};
  int DiscoverableTimeout = 0;

  bool operator==(const Status&) const = default;
};

struct Device {
  std::string Name = {};
  std::string Mac = {};
  bool Paired = false;
  bool Trusted = false;
  bool Connected = false;

  bool operator==(const Device&) const = default;
};

// One notification to the stream clients.
struct Notice {
  std::string Hostname = {};
  std::string MessageType = {};
  std::string Content = {};

  bool operator==(const Notice&) const = default;
};

// The JSON texts of the notification contents, compact, keys in field order. They never fail: the
// records hold only texts, booleans and integers.
std::string StatusJson(const Status& status);
std::string DiscoverableJson(const std::string& time, int countdown);
std::string PairingJson(bool paired, const std::string& device, const std::string& mac);
std::string ConnectionJson(bool connected, const std::string& device, const std::string& mac);

// The "adapterchange" notification of a status. Streams are relayed to the network, so the PIN
// travels empty; callers read it with GetPassword.
Notice AdapterChange(Status status);

}  // namespace btwarden
