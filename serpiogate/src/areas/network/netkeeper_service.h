#pragma once
// NetkeeperService: the gateway's client of the network manager (ServiceManager and
// TechnologyManager on one channel of the address key "NETKEEPER"). Each operation is one call
// without deadline (a scan included) and returns the manager's reply, or the failed call's status
// text ("rpc error: code = NotFound desc = service x not found"); PutAPMode_v2 makes up to two.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/network/records.h"
#include "basekit/error.h"
#include "netservices.pb.h"
#include "technology.pb.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::network {

// The IPv4 method text as the manager's enumeration, exactly and case-sensitively: "off", "auto",
// "dhcp", "manual"; any other text is DHCP.
netkeeper::SetIPv4ConfigSettings::Method MethodOf(const std::string& text);

class NetkeeperService {
 public:
  NetkeeperService();
  ~NetkeeperService();
  NetkeeperService(const NetkeeperService&) = delete;
  NetkeeperService& operator=(const NetkeeperService&) = delete;

  // Dials the manager (a lazy dial: it may come later).
  basekit::Result<void> Init();

  // Keep the manager's subscriptions open (5 s after a failed open, at once after an end) and put
  // each list, whole and in the direct form, into the hub's data queue. Stop with the service.
  void RelayServices(WebsocketGateway& hub);
  void RelayTechnologies(WebsocketGateway& hub);

  basekit::Result<netkeeper::Services> ListServices();
  basekit::Result<void> Connect(const std::string& id, const std::string& password);
  basekit::Result<void> Disconnect(const std::string& id);
  basekit::Result<void> Remove(const std::string& id);
  basekit::Result<void> SetIPv4Config(const std::string& id, const std::string& method, const std::string& address,
                                      const std::string& netmask, const std::string& gateway,
                                      const std::vector<std::string>& dns);
  basekit::Result<netkeeper::Hostname> GetHostname();
  basekit::Result<void> SetHostname(const std::string& hostname);
  basekit::Result<netkeeper::Technologies> ListTechnologies();
  basekit::Result<void> Enable(const std::string& technology);
  basekit::Result<void> Disable(const std::string& technology);
  basekit::Result<void> Scan();
  basekit::Result<void> EnableAPMode(const std::string& name, const std::string& password, const std::string& prefix);
  basekit::Result<void> DisableAPMode();
  basekit::Result<netkeeper::APProperties> GetAPInfo();
  basekit::Result<void> SetAPInfo(const std::string& name, const std::string& password, const std::string& prefix);
  basekit::Result<netkeeper::MacAddresses> GetMACAddresses();
  basekit::Result<bool> GetIPv4Forwarding();
  basekit::Result<void> SetIPv4Forwarding(bool on);

  // ---- Version-2 operations ----
  basekit::Result<void> PutWifiTechnology_v2(bool on);
  basekit::Result<void> PutEthernetTechnology_v2(bool on);
  // Switches the access point when `Enabled` is given, then sends `Settings` when given; a failed
  // switch sends no settings.
  basekit::Result<void> PutAPMode_v2(const APModeStatusDto& status);
  basekit::Result<std::vector<NetworkInterfaceResponse>> GetNetworkInterfaces_v2();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::network
