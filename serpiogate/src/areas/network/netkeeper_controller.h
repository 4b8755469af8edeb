#pragma once
// The network area over the network manager (key "network", on every platform but the i.MX8
// board): the host name, the Ethernet and Wi-Fi services (connect, disconnect, forget, IPv4
// settings), the technologies (on and off, scan, the access point, IPv4 forwarding) in two route
// forms (/network and /v2/network), and the services and technologies lists relayed whole to
// browsers on /network/ws/services and /network/ws/technologies.

#include <memory>
#include <string_view>

#include "areas/network/netkeeper_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace network {

class NetkeeperController : public Controller {
 public:
  NetkeeperController();
  ~NetkeeperController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> services_;
  std::unique_ptr<WebsocketGateway> technologies_;
  NetkeeperService service_;  // after the hubs: its relays stop before the hubs go
};

}  // namespace network
}  // namespace serpiogate
