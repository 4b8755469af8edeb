#include "areas/discovery/peerscout_controller.h"

#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::discovery {

using namespace route_calls;
using namespace route_docs;

PeerscoutController::PeerscoutController() = default;
PeerscoutController::~PeerscoutController() = default;

basekit::Result<void> PeerscoutController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineDiscoveryRecords(router);
  const CallsOf of(service_);
  auto root = router.Group("/" + std::string(key));
  Register(root, {
      {"GET", "", of(&PeerscoutService::Discovered),
       Get("The amplifiers found on the local network", {}, "data.DiscoveredDevicesResponse")},
      {"GET", "/settings", of(&PeerscoutService::GetSettings),
       Get("The discovery settings", {}, "data.PeerscoutSettingsResponse")},
      {"PUT", "/settings", of(&PeerscoutService::SetSettings, Body<PeerscoutSettingsDto>()),
       WithBody(Put("Sets the discovery settings; a missing key sends its zero value", {}), "data.PeerscoutSettingsDto")},
  });

  discovered_ = StartRelayHub(32, router.Log());
  service_.RelayDiscovered(*discovered_);
  root.GET("/ws/discovered", discovered_->Route(),
           Websocket("The found amplifiers, the whole list at each change",
                     "Each frame is the whole list, with the records of GET /discovery.",
                     R"({"Devices":[{"Hostname":"amp-2","Ip":"192.168.1.12","Interface":"eth0","Port":80,)"
                     R"("Model":"12","Version":"3.1.0","Serial":"SN-0002","InChannels":4,"OutChannels":8}]})"));
  return {};
}

}  // namespace serpiogate::discovery
