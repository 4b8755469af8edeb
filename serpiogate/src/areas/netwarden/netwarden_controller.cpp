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
       Describe(Put("Bridges the two network ports", {}),
                "In DHCP mode the bridge takes some seconds to get its new address.")},
      {"DELETE", "/bridge", of(&NetwardenService::BridgeRemove), Put("Ends the bridge of the two ports", {})},
      {"PUT", "/connection", connection(&NetwardenService::Connect),
       WithBody(Put("Configures and connects a connection", {}), "data.NetwardenServiceDto")},
      {"DELETE", "/connection", connection(&NetwardenService::Disconnect),
       WithBody(Put("Disconnects a connection", {}), "data.NetwardenServiceDto")},
      {"PUT", "/gateway", of(&NetwardenService::GatewayAdd),
       Describe(Put("Puts the two network ports in gateway mode", {}),
                "In DHCP mode the device takes some seconds to get its new address.")},
      {"DELETE", "/gateway", of(&NetwardenService::GatewayRemove), Put("Ends the gateway mode of the two ports", {})},
      {"GET", "/hostname",
       of.Then(&NetwardenService::GetHostname, [](const netwarden::Hostname& h) { return StringResponse{h.hostname()}; }),
       Describe(Get("The host name", {}, "data.StringResponse"), "Shown without the \".local\" suffix.")},
      {"PUT", "/hostname", of(&NetwardenService::SetHostname, BodyMember(&NetwardenHostnameDto::Hostname)),
       WithBody(Describe(Put("Sets the host name", {}), "Given without the \".local\" suffix."), "data.NetwardenHostnameDto")},
      {"PUT", "/link-local", of(&NetwardenService::LinkLocal, BodyMember(&BooleanDto::Value)),
       WithBody(Describe(Put("Switches link-local automatic addressing on or off", {}),
                         "Link-local addressing is switched off when the device works in Dante mode."),
                "data.BooleanDto")},
      {"DELETE", "/reset", of(&NetwardenService::Reset),
       Describe(Put("Resets the network setup", {}), "Puts both ports back into single mode with DHCP addressing.")},
      {"GET", "/services", Converted([&service] { return service.ListServices(); }),
       Get("The connections", {}, "netwarden.Services")},
      {"GET", "/technologies", Converted([&service] { return service.ListTechnologies(); }),
       Get("The network ports", {}, "netwarden.Technologies")},
  });

  RelayServicesAndTechnologies(
      root, service_, router.Log(), services_, technologies_,
      {"The connections", R"({"Services":[{"Name":"lan2","Type":"ethernet","State":"ready","IPv4":{"Method":"dhcp"},)"
                          R"("Autoconnect":true,"UUID":"00000000-0000-4000-8000-000000000002","LinkLocal":true}]})"},
      {"The network ports", R"({"Technologies":[{"Name":"lan2","Type":"ethernet","Connected":true,"Powered":true,)"
                            R"("Mac":"02:00:00:00:00:02","Mtu":1500}]})"});
  return {};
}

}  // namespace serpiogate::netwarden_area
