#pragma once
// The network facts from the network management daemon (every platform but "rpi4"). It has no
// Wi-Fi: the Wi-Fi facts are always empty, unpowered and in client mode.

#include <memory>
#include <string>

#include "network/network_client.h"

namespace cloudlink {

class NetwardenClient final : public INetworkClient {
 public:
  NetwardenClient(const std::string& address, basekit::Logger& log);
  ~NetwardenClient() override;

  // The first connection named "lan3" that has an IPv4 address; none: empty, no error.
  basekit::Result<NetworkInfo> GetEthernetInfo() override;
  basekit::Result<NetworkInfo> GetWifiInfo() override;
  basekit::Result<WifiState> GetWifiState() override;
  basekit::Result<void> SetHostname(const std::string& hostname) override;

 private:
  struct Stubs;
  basekit::Logger& log_;
  std::unique_ptr<Stubs> stubs_;
};

// Logs "Built new Netwarden client".
std::unique_ptr<NetwardenClient> NewNetwardenClient(const std::string& address, basekit::Logger& log);

}  // namespace cloudlink
