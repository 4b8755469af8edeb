#include "areas/network/netkeeper_controller.h"

#include <string>
#include <vector>

#include "areas/proto_answers.h"
#include "areas/list_relays.h"
#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate::network {
namespace {

using namespace route_calls;
using namespace route_docs;
using namespace proto_answers;

const ParamDoc kId = Path("id", "service id, such as ethernet_020000000001_cable");
const ParamDoc kQueryId = Query("id", "service id, such as ethernet_020000000001_cable");

}  // namespace

NetkeeperController::NetkeeperController() = default;
NetkeeperController::~NetkeeperController() = default;

basekit::Result<void> NetkeeperController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineNetworkRecords(router);
  NetkeeperService& service = service_;
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));
  const auto id = PathText("id");
  const auto in_id = QueryText("id");
  const auto technology = [&service](bool enable, const char* name) {
    return Calls([&service, enable, name] { return enable ? service.Enable(name) : service.Disable(name); });
  };

  Register(root, {
      {"GET", "/hostname", Direct([&service] { return service.GetHostname(); }),
       Get("The host name", {}, "netkeeper.Hostname")},
      {"PUT", "/hostname/:name", of(&NetkeeperService::SetHostname, PathText("name")),
       Put("Sets the host name", {Path("name", "the new host name")})},
      {"GET", "/services", Converted([&service] { return service.ListServices(); }),
       Get("The network services (Ethernet links and Wi-Fi networks)", {}, "netkeeper.Services")},
      {"PUT", "/services/config/ipv4/:id",
       Calls(
           [&service](const std::string& id, const Ipv4ConfigurationLegacyDto& body) {
             return service.SetIPv4Config(id, body.method, body.address, body.netmask, body.gateway, {});
           },
           id, Body<Ipv4ConfigurationLegacyDto>()),
       WithBody(Put("Sets a service's IPv4 configuration (no DNS servers)", {kId}), "data.Ipv4ConfigurationLegacyDto")},
      {"PUT", "/services/connect/:id", of(&NetkeeperService::Connect, id, BodyMember(&PasswordDto::Password)),
       WithBody(Put("Connects a service", {kId}), "data.PasswordDto")},
      {"PUT", "/services/disconnect/:id", of(&NetkeeperService::Disconnect, id),
       Put("Disconnects a service", {kId})},
      {"PUT", "/services/remove/:id", of(&NetkeeperService::Remove, id), Put("Forgets a service", {kId})},
      {"GET", "/technologies", Converted([&service] { return service.ListTechnologies(); }),
       Get("The technologies (Ethernet and Wi-Fi)", {}, "netkeeper.Technologies")},
      {"PUT", "/technologies/ethernet/enable", technology(true, "Wired"), Put("Switches Ethernet on", {})},
      {"PUT", "/technologies/ethernet/disable", technology(false, "Wired"), Put("Switches Ethernet off", {})},
      {"GET", "/technologies/macs", Direct([&service] { return service.GetMACAddresses(); }),
       Get("The interfaces' hardware addresses and traffic", {}, "netkeeper.MacAddresses")},
      {"PUT", "/technologies/wifi/enable", technology(true, "WiFi"), Put("Switches Wi-Fi on", {})},
      {"PUT", "/technologies/wifi/disable", technology(false, "WiFi"), Put("Switches Wi-Fi off", {})},
      {"PUT", "/technologies/wifi/apmode/enable", Calls([&service] { return service.EnableAPMode({}, {}, {}); }),
       Put("Switches the Wi-Fi access point on", {})},
      {"PUT", "/technologies/wifi/apmode/disable", of(&NetkeeperService::DisableAPMode),
       Put("Switches the Wi-Fi access point off", {})},
      {"PUT", "/technologies/wifi/apmode/settings",
       Calls([&service](const APModeSettingsLegacyDto& body) { return service.SetAPInfo(body.name, body.password, {}); },
             Body<APModeSettingsLegacyDto>()),
       WithBody(Put("Sets the access point's name and pass phrase", {}), "data.APModeSettingsLegacyDto")},
      {"GET", "/technologies/wifi/apmode/settings", Direct([&service] { return service.GetAPInfo(); }),
       Get("The access point's settings", {}, "netkeeper.APProperties")},
      {"PUT", "/technologies/wifi/scan", of(&NetkeeperService::Scan),
       Long(Describe(Put("Scans for Wi-Fi networks", {}), "Waits until the network manager's scan is over, some seconds."))},
      {"GET", "/technologies/forwarding", of.As<BooleanResponse>(&NetkeeperService::GetIPv4Forwarding),
       Get("Whether IPv4 is forwarded between the interfaces", {}, "data.BooleanResponse")},
      {"PUT", "/technologies/forwarding", of(&NetkeeperService::SetIPv4Forwarding, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches IPv4 forwarding between the interfaces", {}), "data.BooleanDto")},
  });

  // ---- Second form: ids in the query, read once the body has bound ----
  Register(v2, {
      {"GET", "/hostname",
       of.Then(&NetkeeperService::GetHostname, [](const netkeeper::Hostname& h) { return StringResponse{h.hostname()}; }),
       Get("The host name", {}, "data.StringResponse")},
      {"PUT", "/hostname", of(&NetkeeperService::SetHostname, BodyMember(&StringDto::Value)),
       WithBody(Put("Sets the host name", {}), "data.StringDto")},
      {"GET", "/interfaces", of(&NetkeeperService::GetNetworkInterfaces_v2),
       Get("The network interfaces", {}, "data.NetworkInterfaceResponseList")},
      {"GET", "/services",
       ConvertedEach([&service] { return service.ListServices(); },
                     [](const netkeeper::Services& list) -> const auto& { return list.services(); }),
       Get("The network services", {}, "data.NetworkServiceList")},
      {"PUT", "/services/connect",
       Calls([&service](const PasswordDto& body, const std::string& id) { return service.Connect(id, body.Password); },
             Body<PasswordDto>(), in_id),
       WithBody(Put("Connects a service", {kQueryId}), "data.PasswordDto")},
      {"PUT", "/services/disconnect", of(&NetkeeperService::Disconnect, in_id),
       Put("Disconnects a service", {kQueryId})},
      {"PUT", "/services/ipv4",
       Calls(
           [&service](const Ipv4ConfigurationDto& body, const std::string& id) {
             return service.SetIPv4Config(id, body.method, body.address, body.netmask, body.gateway, body.dns);
           },
           Body<Ipv4ConfigurationDto>(), in_id),
       WithBody(Put("Sets a service's IPv4 configuration", {kQueryId}), "data.Ipv4ConfigurationDto")},
      {"DELETE", "/services/remove", of(&NetkeeperService::Remove, in_id), Put("Forgets a service", {kQueryId})},
      {"GET", "/technologies",
       ConvertedEach([&service] { return service.ListTechnologies(); },
                     [](const netkeeper::Technologies& list) -> const auto& { return list.technologies(); }),
       Get("The technologies", {}, "data.NetworkTechnologyList")},
      {"PUT", "/technologies/ethernet",
       of(&NetkeeperService::PutEthernetTechnology_v2, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches Ethernet on or off", {}), "data.BooleanDto")},
      {"PUT", "/technologies/wifi", of(&NetkeeperService::PutWifiTechnology_v2, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches Wi-Fi on or off", {}), "data.BooleanDto")},
      {"PUT", "/technologies/wifi/ap", of(&NetkeeperService::PutAPMode_v2, Body<APModeStatusDto>()),
       WithBody(Put("Switches the access point, then sets its settings (each when given)", {}), "data.APModeStatusDto")},
      {"GET", "/technologies/wifi/ap",
       of.Then(&NetkeeperService::GetAPInfo,
               [](const netkeeper::APProperties& p) { return APModeResponse{p.name(), p.pwd(), p.prefix()}; }),
       Get("The access point's settings", {}, "data.APModeResponse")},
      {"PUT", "/technologies/wifi/scan", of(&NetkeeperService::Scan),
       Long(Describe(Put("Scans for Wi-Fi networks; they then appear as services", {}),
                     "Waits until the network manager's scan is over, some seconds."))},
  });

  RelayServicesAndTechnologies(
      root, service_, router.Log(), services_, technologies_,
      {"The network services", R"({"services":[{"name":"Home","type":"wifi","state":"ready","security":["psk"],)"
                               R"("strength":70,"ethernet":{"interface":"wlan0","MTU":1500},)"
                               R"("IPv4":{"method":"dhcp","address":"10.0.0.5"},"nameservers":["10.0.0.1"],)"
                               R"("id":"wifi_home"}]})"},
      {"The technologies", R"({"technologies":[{"name":"Wired","type":"ethernet","powered":true,"connected":true}]})"});
  return {};
}

}  // namespace serpiogate::network
