#pragma once
// The live lists of the two network areas: "/ws/services" then "/ws/technologies" on the area's
// group, each frame the whole list as the daemon streamed it.
//
//   RelayServicesAndTechnologies(root, service_, router.Log(), services_, technologies_,
//                                {"The connections", R"({"Services":[...]})"},
//                                {"The network ports", R"({"Technologies":[...]})"});

#include <memory>
#include <string>
#include <string_view>

#include "areas/relay_hub.h"
#include "areas/route_docs.h"
#include "basekit/logger.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate {

// What the document says of one list: its summary and an example frame (JSON text).
struct LiveListDoc {
  std::string_view summary;
  std::string_view example;
};

// Starts the two hubs into `services` and `technologies` (which outlive the service's relays),
// relays the service's streams to them and registers their websocket routes.
template <class Service>
void RelayServicesAndTechnologies(RouterGroup& group, Service& service, basekit::Logger& log,
                                  std::unique_ptr<WebsocketGateway>& services,
                                  std::unique_ptr<WebsocketGateway>& technologies, LiveListDoc services_doc,
                                  LiveListDoc technologies_doc) {
  constexpr std::size_t kFrames = 32;
  const auto doc = [](LiveListDoc list) {
    return route_docs::Websocket(std::string(list.summary) + ", live", "Each message is the whole list, zero fields left out.",
                                 std::string(list.example));
  };
  services = StartRelayHub(kFrames, log);
  technologies = StartRelayHub(kFrames, log);
  service.RelayServices(*services);
  service.RelayTechnologies(*technologies);
  group.GET("/ws/services", services->Route(), doc(services_doc));
  group.GET("/ws/technologies", technologies->Route(), doc(technologies_doc));
}

}  // namespace serpiogate
