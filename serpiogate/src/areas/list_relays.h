#pragma once
// The live lists of the two network areas: "/ws/services" then "/ws/technologies" on the area's
// group, each frame the whole list as the daemon streamed it.
//
//   RelayServicesAndTechnologies(root, service_, router.Log(), services_, technologies_,
//                                {"The connections", "Services"}, {"The network ports", "Technologies"});

#include <memory>
#include <string>
#include <string_view>

#include "areas/relay_hub.h"
#include "basekit/logger.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "ws/hub.h"

namespace serpiogate {

// What the document says of one list: its summary and the key that holds the list in a frame.
struct LiveListDoc {
  std::string_view summary;
  std::string_view key;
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
    return Operation{.summary = std::string(list.summary) + ", live (websocket)",
                     .description = "Each message is the whole list: {\"" + std::string(list.key) +
                                    "\":[...]}, zero fields left out."};
  };
  services = StartRelayHub(kFrames, log);
  technologies = StartRelayHub(kFrames, log);
  service.RelayServices(*services);
  service.RelayTechnologies(*technologies);
  group.GET("/ws/services", services->Route(), doc(services_doc));
  group.GET("/ws/technologies", technologies->Route(), doc(technologies_doc));
}

}  // namespace serpiogate
