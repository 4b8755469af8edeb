#pragma once
// BtwardenClient: the preset service's wrapper of the Bluetooth manager. Every operation refreshes
// the connection first (connection.h; the refresh line is a warning here).

#include <memory>
#include <string>

#include "basekit/error.h"
#include "clients/connection.h"
#include "clients/defaulted.h"

namespace basekit {
class Logger;
}

namespace presetvault {

class BtwardenClient {
 public:
  BtwardenClient(std::string address, basekit::Logger& log);
  ~BtwardenClient();
  BtwardenClient(const BtwardenClient&) = delete;
  BtwardenClient& operator=(const BtwardenClient&) = delete;

  const std::string& Address() const { return connection_.Address(); }

  basekit::Result<void> SetAlias(const std::string& alias);
  // The adapter's alias; "" on failure.
  Defaulted<std::string> GetAlias();
  basekit::Result<void> SetPowerOnBoot(bool on);
  basekit::Result<void> SetDiscoverableOnBoot(bool on);
  basekit::Result<void> SetAlwaysDiscoverable(bool on);
  basekit::Result<void> SetSecurePairing(bool on);
  // The pairing password; never logged.
  basekit::Result<void> SetPassword(const std::string& password);

 private:
  struct Stubs;
  basekit::Logger& log_;
  RefreshingConnection<Stubs> connection_;
};

std::unique_ptr<BtwardenClient> NewBtwardenClient(std::string address, basekit::Logger& log);

}  // namespace presetvault
