#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/deadlines.h"
#include "clients/service_clients.h"
#include "handler.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"
#include "rpc/follower.h"

namespace cloudlink {

namespace pb = ::protofiles;

struct NotificatorClient::Stub {
  std::unique_ptr<pb::NotificationService::Stub> hub;
};

namespace {

Notification FromMessage(const pb::Notification& message) {
  return Notification{.MessageType = message.messagetype(),
                      .Path = message.path(),
                      .ValueType = message.valuetype(),
                      .Value = message.value(),
                      .Subsystem = message.subsystem(),
                      .Priority = static_cast<Notification::Level>(message.priority())};
}

}  // namespace

NotificatorClient::NotificatorClient(const std::string& address, basekit::Logger& log)
    : log_(log), stub_(std::make_shared<Stub>(Stub{pb::NotificationService::NewStub(rpc::Dial(address))})) {}

NotificatorClient::~NotificatorClient() = default;

basekit::Result<void> NotificatorClient::SendNotification(const Notification& notification) {
  pb::Notification message;
  message.set_messagetype(notification.MessageType);
  message.set_path(notification.Path);
  message.set_valuetype(notification.ValueType);
  message.set_value(notification.Value);
  message.set_subsystem(notification.Subsystem);
  message.set_priority(static_cast<pb::Notification::Priorities>(notification.Priority));
  auto sent = rpc::Call(*stub_->hub, &pb::NotificationService::Stub::BroadcastNotification, message, kCallDeadline);
  if (!sent) log_.Error("Cannot send notification : %+v", sent.error());
  return rpc::Outcome(sent);
}

std::function<rpc::StreamOutcome(grpc::ClientContext*)> NotificatorClient::NotificationStream(
    std::function<void(const Notification&)> on_notification) {
  // The stream has no deadline: it stays open for as long as the hub serves it.
  return [stub = stub_, on_notification = std::move(on_notification)](grpc::ClientContext* context) {
    auto reader = stub->hub->OpenNotificationStream(context, pb::EmptyMessage());
    std::size_t messages = 0;
    pb::Notification message;
    while (reader->Read(&message)) {
      ++messages;
      on_notification(FromMessage(message));
    }
    return rpc::Classify(reader->Finish(), messages);
  };
}

std::unique_ptr<NotificatorClient> NewNotificatorClient(const std::string& address, basekit::Logger& log) {
  auto client = std::make_unique<NotificatorClient>(address, log);
  log.Info("Built new Notificator client");
  return client;
}

}  // namespace cloudlink
