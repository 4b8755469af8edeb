#pragma once
// peerscout's gRPC server: default options and no reflection, on 127.0.0.1 (its one client, the
// gateway, is on the device).

#include <memory>

#include "basekit/error.h"

namespace grpc {
class Server;
class Service;
}  // namespace grpc

namespace peerscout {

struct Serving {
  std::unique_ptr<grpc::Server> server;
  int port = 0;  // the bound port (a free one for port 0)
};

// "port %d is not valid" outside 0 to 65535; the listen failure when the port cannot be bound.
basekit::Result<Serving> StartServer(int port, grpc::Service& service);

}  // namespace peerscout
