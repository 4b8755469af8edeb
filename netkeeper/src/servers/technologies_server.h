#pragma once
// TechnologyManager: the technologies (Wired, WiFi, ...) with their traffic, the Wi-Fi scan, power,
// the access point and its name and pass phrase, the Ethernet reset, the interfaces' addresses and
// IPv4 forwarding. Its counters task refreshes the traffic every 10 s and pushes the list.

#include <memory>
#include <string>
#include <thread>

#include "src/servers/context.h"
#include "src/utils/counters.h"
#include "src/utils/forwarding.h"

namespace grpc {
class Service;
}

namespace netkeeperd::servers {

struct TechnologyOptions {
  std::string iw = "/usr/sbin/iw";
  utils::CounterPaths counters = {};
};

class TechnologyManagerServer {
 public:
  // Starts the counters task, which ends with the daemon's life or the server.
  TechnologyManagerServer(Shared shared, utils::Forwarding& forwarding, TechnologyOptions options);
  ~TechnologyManagerServer();
  TechnologyManagerServer(const TechnologyManagerServer&) = delete;
  TechnologyManagerServer& operator=(const TechnologyManagerServer&) = delete;

  grpc::Service* Service();
  // Ends the counters task now.
  void Stop();

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
  std::jthread counters_;
};

}  // namespace netkeeperd::servers
