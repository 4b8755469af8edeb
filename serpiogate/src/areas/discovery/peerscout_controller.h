#pragma once
// The discovery area (key "discovery", legacy group only): the amplifiers found on the local
// network, the discovery settings, and the found list relayed to browsers on
// /discovery/ws/discovered whenever the discovery service reports a change.

#include <memory>
#include <string_view>

#include "areas/discovery/peerscout_service.h"
#include "frame/controller.h"

namespace serpiogate {

class WebsocketGateway;

namespace discovery {

class PeerscoutController : public Controller {
 public:
  PeerscoutController();
  ~PeerscoutController() override;

  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::unique_ptr<WebsocketGateway> discovered_;
  PeerscoutService service_;  // after the hub: its relay stops before the hub goes
};

}  // namespace discovery
}  // namespace serpiogate
