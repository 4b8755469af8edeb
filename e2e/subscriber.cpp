/*
 * Feeds the notification stream into an Inbox through a StreamFollower, and tests wait on that
 * Inbox. WaitOpen proves delivery by sending broadcasts through a second stub until one comes back
 * on the stream.
 */
#include "subscriber.h"

#include <grpcpp/grpcpp.h>

#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/follower.h"

namespace e2e {
namespace {

// The marker broadcast that tells the stream is open: nothing else in the system sends it.
constexpr std::string_view kProbeType = "e2e-probe";

}  // namespace

Subscriber::Subscriber(const std::string& address) : address_(address) {
  // Shared ownership lets the opening callback keep the stub alive after the constructor returns.
  auto stub = std::shared_ptr(protofiles::NotificationService::NewStub(rpc::Dial(address)));
  follower_ = std::make_unique<rpc::StreamFollower>(
      rpc::ReadEach(
          [stub](grpc::ClientContext* context) {
            return stub->OpenNotificationStream(context, protofiles::EmptyMessage());
          },
          [this](protofiles::Notification n) {
            inbox_.Add({n.messagetype(), n.path(), n.valuetype(), n.value(), n.subsystem()});
          }),
      rpc::FollowOptions{.name = "notification stream", .retry_delay = std::chrono::milliseconds(100)});
}

// The reading callback writes to inbox_, so following stops before the members are destroyed.
Subscriber::~Subscriber() { follower_->Stop(); }

bool Subscriber::WaitFor(const std::function<bool(const Received&)>& match, std::chrono::milliseconds limit) {
  return inbox_.WaitFor(match, limit);
}

bool Subscriber::WaitOpen(std::chrono::milliseconds limit) {
  auto stub = protofiles::NotificationService::NewStub(rpc::Dial(address_));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A broadcast sent before the stream opens may not reach it, so each round sends another,
  // ignores the call's status and waits 200 ms. Probes that arrive stay in the inbox and show up
  // in All().
  while (std::chrono::steady_clock::now() < deadline) {
    protofiles::Notification probe;
    probe.set_messagetype(std::string(kProbeType));
    grpc::ClientContext context;
    protofiles::EmptyMessage reply;
    stub->BroadcastNotification(&context, probe, &reply);
    if (WaitFor([](const Received& r) { return r.message_type == kProbeType; }, std::chrono::milliseconds(200)))
      return true;
  }
  return false;
}

std::vector<Received> Subscriber::All() { return inbox_.All(); }

}  // namespace e2e
