#pragma once
// The gRPC handlers of PeerscoutService.

#include <memory>

#include "basekit/logger.h"
#include "src/discovery.h"
#include "src/subscribers.h"

namespace grpc {
class Service;
}  // namespace grpc

namespace peerscout {

std::unique_ptr<grpc::Service> NewPeerscoutService(DiscoveryManager& manager, Subscribers& subscribers);

}  // namespace peerscout
