/*
 * Broadcasts notifications to the hub over a single channel dialled in the constructor. The two
 * specialised methods each fill in a notification, one for preset events and one for loading
 * progress, and both send it through Notify. Failed broadcasts are returned without being logged
 * here, so reporting them is up to the caller.
 */
#include "clients/notificator_client.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "clients/call.h"
#include "handler.grpc.pb.h"
#include "jsontext/writer.h"
#include "rpc/dial.h"

namespace presetvault {

namespace pb = ::protofiles;

struct NotificatorClient::Stub {
  explicit Stub(std::shared_ptr<grpc::Channel> over)
      : channel(std::move(over)), notifications(pb::NotificationService::NewStub(channel)) {}
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<pb::NotificationService::Stub> notifications;
};

// Dial reads address_ and not the parameter, which is moved from by then. This relies on address_
// being declared before stub_ in the class, since members are initialised in declaration order.
NotificatorClient::NotificatorClient(std::string address, std::string program, basekit::Logger& log)
    : address_(std::move(address)),
      program_(std::move(program)),
      log_(log),
      stub_(std::make_unique<Stub>(rpc::Dial(address_))) {}

// Defined here, where Stub is a complete type, because unique_ptr needs that to delete it.
NotificatorClient::~NotificatorClient() = default;

basekit::Result<void> NotificatorClient::Notify(const pb::Notification& notification) {
  return Outcome(Call(*stub_->notifications, &pb::NotificationService::Stub::BroadcastNotification, notification));
}

basekit::Result<void> NotificatorClient::NotifyPresetEvent(const std::string& path, const std::string& value,
                                                           EventPriority priority) {
  pb::Notification notification;
  notification.set_messagetype(kPresetEventType);
  notification.set_path(path);
  notification.set_valuetype("String");
  notification.set_value(value);
  notification.set_subsystem(kPresetEventSubsystem);
  // The priority crosses by number (kLow 0, kMid 1, kHigh 2), so EventPriority and the protobuf
  // enum must keep matching values.
  notification.set_priority(static_cast<pb::Notification::Priorities>(priority));
  return Notify(notification);
}

// With 12 jobs, 3 completed and current "X" the value sent is
// {"jobs":12,"completed":3,"current":"X"}. The counts are not checked against each other.
basekit::Result<void> NotificatorClient::NotifyLoadingProgress(int jobs, int completed, const std::string& current) {
  // {"jobs":N,"completed":N,"current":"..."}: compact, keys in this order.
  jsontext::Writer body;
  body.BeginObject();
  body.Field("jobs", static_cast<std::int64_t>(jobs));
  body.Field("completed", static_cast<std::int64_t>(completed));
  body.Field("current", current);
  body.EndObject();
  auto text = body.Finish();
  // Without a body nothing is broadcast; the caller gets the writer's error instead.
  if (!text) {
    log_.Info("Cannot marshal progress notification body : %+v", text.error());
    return std::unexpected(text.error());
  }
  pb::Notification notification;
  notification.set_messagetype("TaskProgress");
  notification.set_path("DevicePresetLoading");
  notification.set_valuetype("Object");
  notification.set_value(*text);
  notification.set_subsystem(program_);
  notification.set_priority(pb::Notification::MID);
  return Notify(notification);
}

std::unique_ptr<NotificatorClient> NewNotificatorClient(std::string address, std::string program,
                                                        basekit::Logger& log) {
  auto client = std::make_unique<NotificatorClient>(std::move(address), std::move(program), log);
  log.Info("Built new Notificator client");
  return client;
}

}  // namespace presetvault
