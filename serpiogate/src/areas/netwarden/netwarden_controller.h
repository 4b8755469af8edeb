#pragma once
// The network area over the network management daemon (key "netwarden", on the i.MX8 board only):
// the bridge and gateway modes of the two ports, connections, the host name, link-local
// addressing and the full reset, and the services and technologies lists relayed whole to browsers
// on /netwarden/ws/services and /netwarden/ws/technologies.

#include <memory>
#include <string_view>

#include "areas/netwarden/netwarden_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace netwarden_area {

class NetwardenController : public Controller {
 public:
  NetwardenController();
  ~NetwardenController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> services_;
  std::unique_ptr<WebsocketGateway> technologies_;
  NetwardenService service_;  // after the hubs: its relays stop before the hubs go
};

}  // namespace netwarden_area
}  // namespace serpiogate
