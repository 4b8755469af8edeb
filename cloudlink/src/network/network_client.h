#pragma once
// The platform's network facts as the report shows them, from the network daemon of the platform:
// the ConnMan network manager on "rpi4" (NetkeeperClient), the network management daemon
// elsewhere (NetwardenClient). The back-end is chosen once and never changes.

#include <memory>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

class SectionReaders;

struct NetworkInfo {
  std::string MAC = {};
  std::string Ip = {};
  std::string Netmask = {};
  std::string Method = {};
  bool operator==(const NetworkInfo&) const = default;
};

struct WifiState {
  bool Power = false;
  std::string Mode = {};  // "client" or "hotspot"
  std::string APName = {};
  bool operator==(const WifiState&) const = default;
};

// A failed operation gives its error; callers that carry on take the empty value.
class INetworkClient {
 public:
  virtual ~INetworkClient() = default;
  virtual basekit::Result<NetworkInfo> GetEthernetInfo() = 0;
  virtual basekit::Result<NetworkInfo> GetWifiInfo() = 0;
  virtual basekit::Result<WifiState> GetWifiState() = 0;
  virtual basekit::Result<void> SetHostname(const std::string& hostname) = 0;
};

// Holds the platform's back-end and forwards each operation to it unchanged.
class NetworkClient {
 public:
  explicit NetworkClient(std::unique_ptr<INetworkClient> backend) : backend_(std::move(backend)) {}

  basekit::Result<NetworkInfo> GetEthernetInfo() { return backend_->GetEthernetInfo(); }
  basekit::Result<NetworkInfo> GetWifiInfo() { return backend_->GetWifiInfo(); }
  basekit::Result<WifiState> GetWifiState() { return backend_->GetWifiState(); }
  basekit::Result<void> SetHostname(const std::string& hostname) { return backend_->SetHostname(hostname); }

 private:
  std::unique_ptr<INetworkClient> backend_;
};

// A host name is 1 to 255 bytes and does not end in "."; else "string <name> is not a valid
// hostname".
basekit::Result<void> CheckHostname(std::string_view hostname);

// The facade over the back-end of the platform that GetPlatform reads, at its address from the
// address table (NETKEEPER or NETWARDEN, <KEY>_GRPC_SERVER_URL overrides). Only an unreadable
// platform fails: dialling is lazy and cannot.
basekit::Result<NetworkClient> NewNetworkClient(SectionReaders& readers, basekit::Logger& log);

}  // namespace cloudlink
