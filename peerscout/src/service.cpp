/*
 * Translates gRPC calls into calls on DiscoveryManager and Subscribers, and keeps no state of its
 * own. Three handlers answer at once or after a settings change, while SubscribeDiscovered holds
 * its thread for as long as the stream lives, forwarding lists from its subscriber's queue.
 */
#include "src/service.h"

#include <grpcpp/grpcpp.h>

#include <chrono>

#include "peerscout.grpc.pb.h"

namespace peerscout {
namespace {

using namespace std::chrono_literals;

// How often a waiting stream looks whether its client has gone.
constexpr auto kClientCheck = 200ms;

class PeerscoutServerStruct final : public PeerscoutService::Service {
 public:
  // Both references are kept, so the manager and the subscribers must outlive the service.
  PeerscoutServerStruct(DiscoveryManager& manager, Subscribers& subscribers)
      : manager_(manager), subscribers_(subscribers) {}

  grpc::Status Discovered(grpc::ServerContext*, const EmptyMessage*, DiscoveryResult* reply) override {
    *reply = manager_.Discovered();
    return grpc::Status::OK;
  }

  grpc::Status SubscribeDiscovered(grpc::ServerContext* context, const EmptyMessage*,
                                   grpc::ServerWriter<DiscoveryResult>* writer) override {
    auto subscriber = subscribers_.Add();
    while (!context->IsCancelled()) {
      // The time limit lets the loop look at IsCancelled again when no list comes; a timeout
      // matches neither branch below.
      auto result = subscriber->queue.ReceiveFor(kClientCheck);
      if (result) {
        // Write returns false once the stream is broken.
        if (!writer->Write(*result)) break;
      } else if (result.error() == basekit::ChannelError::kClosed) {
        break;  // finished: it fell too far behind
      }
    }
    // Every way out of the loop leads here, so no subscriber stays registered after its stream.
    subscribers_.Remove(subscriber);
    return grpc::Status::OK;
  }

  grpc::Status GetSettings(grpc::ServerContext*, const EmptyMessage*, Settings* reply) override {
    const DiscoverySettings settings = manager_.Settings();
    reply->set_running(settings.running);
    reply->set_servicestring(settings.service_name);
    reply->set_timeout(settings.timeout);
    return grpc::Status::OK;
  }

  grpc::Status SetSettings(grpc::ServerContext*, const Settings* request, EmptyMessage*) override {
    auto changed = manager_.ChangeSettings(request->running(), request->servicestring(), request->timeout());
    // The manager's text reaches the client as the status message.
    if (!changed) return grpc::Status(grpc::StatusCode::UNKNOWN, changed.error().Text());
    return grpc::Status::OK;
  }

 private:
  DiscoveryManager& manager_;
  Subscribers& subscribers_;
};

}  // namespace

std::unique_ptr<grpc::Service> NewPeerscoutService(DiscoveryManager& manager, Subscribers& subscribers) {
  return std::make_unique<PeerscoutServerStruct>(manager, subscribers);
}

}  // namespace peerscout
