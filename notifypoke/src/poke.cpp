#include "src/poke.h"

#include <grpcpp/grpcpp.h>

#include <chrono>

#include "handler.grpc.pb.h"
#include "rpc/status.h"

namespace notifypoke {
namespace {

using protofiles::Notification;

// A tool started while the hub is still coming up should send as soon as the hub serves, not after
// gRPC's reconnect back-off has grown to minutes.
constexpr int kMaxReconnectBackoffMs = 1000;

}  // namespace

Notification::Priorities PriorityFromWord(std::string_view word) {
  if (word == "MID") return Notification::MID;
  if (word == "HIGH") return Notification::HIGH;
  return Notification::LOW;
}

basekit::Result<Notification> MakeNotification(const Options& options) {
  if (options.message_type.empty() || options.path.empty() || options.value_type.empty() || options.value.empty()) {
    return basekit::Fail("Invalid notification, please fill MessageType, Path, ValueType and Value fields");
  }
  Notification notification;
  notification.set_messagetype(options.message_type);
  notification.set_path(options.path);
  notification.set_valuetype(options.value_type);
  notification.set_value(options.value);
  notification.set_subsystem(options.subsystem);
  notification.set_priority(PriorityFromWord(options.priority));
  return notification;
}

basekit::Result<std::shared_ptr<grpc::Channel>> Connect(const std::string& address) {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
  auto channel = grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), arguments);
  // A new channel starts idle. One that reports a failure before it has tried anything is the
  // stand-in gRPC makes for a target it cannot parse: it never connects, so waiting would be for ever.
  if (channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE) {
    return basekit::Fail("the target address is not valid: " + address);
  }
  for (;;) {
    const grpc_connectivity_state state = channel->GetState(true);
    if (state == GRPC_CHANNEL_READY) return channel;
    if (state == GRPC_CHANNEL_SHUTDOWN) return basekit::Fail("the channel to " + address + " was shut down");
    channel->WaitForStateChange(state, std::chrono::system_clock::now() + std::chrono::seconds(1));
  }
}

basekit::Result<void> Send(const std::shared_ptr<grpc::Channel>& channel, const Notification& notification) {
  auto stub = protofiles::NotificationService::NewStub(channel);
  grpc::ClientContext context;
  protofiles::EmptyMessage reply;
  const grpc::Status status = stub->BroadcastNotification(&context, notification, &reply);
  if (!status.ok()) return basekit::Fail(rpc::ToError(status));
  return {};
}

}  // namespace notifypoke
