#pragma once
// The hub of a websocket that relays one daemon's stream to browsers (the DSP's meter readings, the
// channels' status, the notifications): it only sends, and what a browser sends it is ignored.

#include <cstddef>
#include <memory>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "ws/hub.h"

namespace serpiogate {

// A running hub whose data queue holds `capacity` messages.
inline std::unique_ptr<WebsocketGateway> StartRelayHub(std::size_t capacity, basekit::Logger& log) {
  auto hub = std::make_unique<WebsocketGateway>(capacity, [](const std::string&) { return basekit::Result<void>(); }, log);
  hub->Run();
  return hub;
}

}  // namespace serpiogate
