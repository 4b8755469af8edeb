/*
 * Tells the notification hub over gRPC that the timetable changed. main passes the sending method
 * to Timetable as a callback and discards its result, so the error line logged here is the trace a
 * failed call leaves.
 */
#include "src/notifier.h"

#include <grpcpp/grpcpp.h>

#include "basekit/logger.h"
#include "handler.grpc.pb.h"
#include "rpc/call.h"
#include "rpc/dial.h"

namespace timetabler {

// Keeps the generated gRPC types out of the header.
struct Notifier::Stub {
  std::unique_ptr<protofiles::NotificationService::Stub> hub;
};

Notifier::Notifier(const std::string& address, basekit::Logger& log)
    : stub_(std::make_unique<Stub>(Stub{protofiles::NotificationService::NewStub(rpc::Dial(address))})), log_(log) {
  log_.Info("Built new notificator client");
}

// Defined here, where Stub is complete, because unique_ptr needs the full type to delete it.
Notifier::~Notifier() = default;

basekit::Result<void> Notifier::SendTimetablerNotification() {
  protofiles::Notification notification;
  notification.set_messagetype("scheduler");
  notification.set_path("scheduler");
  notification.set_valuetype("string");
  notification.set_value("change");
  notification.set_subsystem("TIMETABLER");
  notification.set_priority(protofiles::Notification::LOW);
  auto sent = rpc::Outcome(rpc::Call(*stub_->hub, &protofiles::NotificationService::Stub::BroadcastNotification, notification));
  if (!sent) log_.Error("Cannot send gRPC notification : %+v", sent.error());
  return sent;
}

}  // namespace timetabler
