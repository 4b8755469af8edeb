#include "areas/netwarden/netwarden_controller.h"

#include <string>

#include "areas/netwarden/records.h"
#include "areas/proto_answers.h"
#include "areas/list_relays.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::netwarden_area {
namespace {

using namespace route_calls;
using namespace route_docs;
using namespace proto_answers;

}  // namespace

NetwardenController::NetwardenController() = default;
NetwardenController::~NetwardenController() = default;

basekit::Result<void> NetwardenController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineNetwardenRecords(router);
  NetwardenService& service = service_;
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  const auto connection = [&service](auto method) {
    return Calls([&service, method](const NetwardenServiceDto& body) { return (service.*method)(serviceDtoToGrpcService(body)); },
                 Body<NetwardenServiceDto>());
  };

  Register(root, {
      {"PUT", "/bridge", of(&NetwardenService::BridgeAdd),
       Put("Bridges the two ports (a new address takes some seconds under DHCP)", {})},
      {"DELETE", "/bridge", of(&NetwardenService::BridgeRemove), Put("Ends the bridge of the two ports", {})},
      {"PUT", "/connection", connection(&NetwardenService::Connect),
       WithBody(Put("Configures and connects a connection", {}), "data.NetwardenServiceDto")},
      {"DELETE", "/connection", connection(&NetwardenService::Disconnect),
       WithBody(Put("Disconnects a connection", {}), "data.NetwardenServiceDto")},
      {"PUT", "/gateway", of(&NetwardenService::GatewayAdd),
       Put("Puts the two ports in gateway mode (a new address takes some seconds under DHCP)", {})},
      {"DELETE", "/gateway", of(&NetwardenService::GatewayRemove), Put("Ends the gateway mode of the two ports", {})},
      {"GET", "/hostname",
       of.Then(&NetwardenService::GetHostname, [](const netwarden::Hostname& h) { return StringResponse{h.hostname()}; }),
       Get("The host name, without \".local\"", {}, "data.StringResponse")},
      {"PUT", "/hostname", of(&NetwardenService::SetHostname, BodyMember(&NetwardenHostnameDto::Hostname)),
       WithBody(Put("Sets the host name, without \".local\"", {}), "data.NetwardenHostnameDto")},
      {"PUT", "/link-local", of(&NetwardenService::LinkLocal, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches link-local addressing (off in Dante mode)", {}), "data.BooleanDto")},
      {"DELETE", "/reset", of(&NetwardenService::Reset),
       Put("Puts both ports back into single mode with DHCP addressing", {})},
      {"GET", "/services", Converted([&service] { return service.ListServices(); }),
       Get("The connections", {}, "netwarden.Services")},
      {"GET", "/technologies", Converted([&service] { return service.ListTechnologies(); }),
       Get("The network ports", {}, "netwarden.Technologies")},
  });

  RelayServicesAndTechnologies(root, service_, router.Log(), services_, technologies_, {"The connections", "Services"},
                               {"The network ports", "Technologies"});
  return {};
}

}  // namespace serpiogate::netwarden_area
