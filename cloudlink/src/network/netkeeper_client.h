#pragma once
// The network facts from the ConnMan network manager (the "rpi4" platform): its ServiceManager and
// TechnologyManager on one connection. Field names follow that daemon's own schema.

#include <memory>
#include <string>

#include "network/network_client.h"

namespace cloudlink {

class NetkeeperClient final : public INetworkClient {
 public:
  NetkeeperClient(const std::string& address, basekit::Logger& log);
  ~NetkeeperClient() override;

  // The first "ethernet" service; none: "ethernet service not found".
  basekit::Result<NetworkInfo> GetEthernetInfo() override;
  // The first "wifi" service that is "ready"; none: "wifi service not found".
  basekit::Result<NetworkInfo> GetWifiInfo() override;
  // The "WiFi" technology: powered, "hotspot" while tethering (else "client"), the tethering name.
  basekit::Result<WifiState> GetWifiState() override;
  basekit::Result<void> SetHostname(const std::string& hostname) override;

 private:
  struct Stubs;
  basekit::Logger& log_;
  std::unique_ptr<Stubs> stubs_;
};

// Logs "Built new Netkeeper client".
std::unique_ptr<NetkeeperClient> NewNetkeeperClient(const std::string& address, basekit::Logger& log);

}  // namespace cloudlink
