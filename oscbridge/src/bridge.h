#pragma once
// Everything the bridge builds at start, in order: the controllers with their service clients (the
// DSP scheme and amplifier.json read once), their routes, and the dispatcher that runs them.

#include <memory>
#include <string>

#include "basekit/error.h"
#include "src/controllers.h"
#include "src/dispatcher.h"
#include "src/reply.h"
#include "src/routes.h"

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace oscbridge {

struct PeerAddresses {
  std::string bluetooth;
  std::string presets;
  std::string hal;
  std::string network;
  std::string player;
};

struct BridgeSettings {
  PeerAddresses peers;
  std::string scheme;  // the DSP scheme file
  SystemPaths system;
  DispatcherOptions dispatcher;
};

class Bridge {
 public:
  // The first controller that cannot be built fails the whole.
  static basekit::Result<std::unique_ptr<Bridge>> Create(const BridgeSettings& settings, Replier& reply,
                                                          basekit::Clock& clock, basekit::Logger& log);
  Dispatcher& dispatcher() { return *dispatcher_; }
  const RouteTable& routes() const { return routes_; }

 private:
  Bridge() = default;
  Controllers controllers_;
  RouteTable routes_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace oscbridge
