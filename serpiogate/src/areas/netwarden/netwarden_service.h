#pragma once
// NetwardenService: the gateway's client of the network management daemon that runs beside the
// system on the i.MX8 board (address key "NETWARDEN"). Each operation is one call without
// deadline and returns the daemon's reply, or the failed call's status text.

#include <memory>
#include <string>

#include "basekit/error.h"
#include "netwarden.pb.h"

namespace serpiogate {
class WebsocketGateway;
}  // namespace serpiogate

namespace serpiogate::netwarden_area {

class NetwardenService {
 public:
  NetwardenService();
  ~NetwardenService();
  NetwardenService(const NetwardenService&) = delete;
  NetwardenService& operator=(const NetwardenService&) = delete;

  // Dials the daemon (a lazy dial: it may come later).
  basekit::Result<void> Init();

  // Keep the daemon's streams open (5 s after a failed open, at once after an end) and put each
  // list, whole and in the direct form, into the hub's data queue. Stop with the service.
  void RelayServices(WebsocketGateway& hub);
  void RelayTechnologies(WebsocketGateway& hub);

  basekit::Result<netwarden::Technologies> ListTechnologies();
  basekit::Result<netwarden::Services> ListServices();
  basekit::Result<void> Connect(const netwarden::Service& service);
  basekit::Result<void> Disconnect(const netwarden::Service& service);
  basekit::Result<void> ClearSecrets(const netwarden::Service& service);
  basekit::Result<void> Scan();
  basekit::Result<netwarden::Hostname> GetHostname();
  basekit::Result<void> SetHostname(const std::string& hostname);
  basekit::Result<void> BridgeAdd();
  basekit::Result<void> BridgeRemove();
  basekit::Result<void> GatewayAdd();
  basekit::Result<void> GatewayRemove();
  basekit::Result<void> Reset();
  basekit::Result<void> LinkLocal(bool on);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace serpiogate::netwarden_area
