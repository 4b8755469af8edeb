#pragma once
// NetkeeperClient: the preset service's wrapper of the network manager (technologies, the access
// point, the Ethernet service). Every operation refreshes the connection first (connection.h).

#include <memory>
#include <string>

#include "basekit/error.h"
#include "clients/connection.h"
#include "clients/defaulted.h"

namespace basekit {
class Logger;
}

namespace presetvault {

class NetkeeperClient {
 public:
  // The access-point settings handed to the network manager; Pwd is a secret, never logged.
  struct APInfo {
    std::string Name;
    std::string Pwd;
    std::string Prefix;
  };

  NetkeeperClient(std::string address, basekit::Logger& log);
  ~NetkeeperClient();
  NetkeeperClient(const NetkeeperClient&) = delete;
  NetkeeperClient& operator=(const NetkeeperClient&) = delete;

  const std::string& Address() const { return connection_.Address(); }

  // Powers the technology ("wifi") on or off.
  basekit::Result<void> SetTechnology(const std::string& name, bool on);
  // On: the access point with the settings netkeeper has stored (the fields travel but are not
  // read); off: the access point off.
  basekit::Result<void> APPower(bool on, const APInfo& info);
  basekit::Result<void> SetAPInfo(const APInfo& info);
  // The id of the first service whose type is exactly "ethernet"; "" on failure.
  Defaulted<std::string> GetEthernetServiceID();
  // The Ethernet service back to DHCP.
  basekit::Result<void> EnableEthernetDHCP();

 private:
  struct Stubs;
  basekit::Logger& log_;
  RefreshingConnection<Stubs> connection_;
};

std::unique_ptr<NetkeeperClient> NewNetkeeperClient(std::string address, basekit::Logger& log);

}  // namespace presetvault
