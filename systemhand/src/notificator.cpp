#include "src/notificator.h"

#include <grpcpp/channel.h>

#include <algorithm>

#include "basekit/logger.h"
#include "handler.grpc.pb.h"
#include "rpc/dial.h"
#include "rpc/status.h"

namespace systemhand {

protofiles::Notification MountNotification(bool mounted) {
  protofiles::Notification notification;
  notification.set_messagetype("System");
  notification.set_path("USB");
  notification.set_valuetype("Object");
  notification.set_value(mounted ? R"({"USB": "CONNECTED"})" : R"({"USB": "DISCONNECTED"})");
  notification.set_priority(protofiles::Notification::LOW);
  return notification;
}

class NotificatorStr::Stub {
 public:
  explicit Stub(const std::shared_ptr<grpc::Channel>& channel) : stub(protofiles::NotificationService::NewStub(channel)) {}
  std::unique_ptr<protofiles::NotificationService::Stub> stub;
};

NotificatorStr::NotificatorStr(std::string addr, basekit::Logger& log)
    : addr_(std::move(addr)), log_(log), conn_(rpc::Dial(addr_)), client_(std::make_unique<Stub>(conn_)) {}

NotificatorStr::~NotificatorStr() {
  std::unique_lock lock(mutex_);
  for (grpc::ClientContext* context : cancel_) context->TryCancel();
  done_.wait(lock, [this] { return cancel_.empty(); });
}

void NotificatorStr::Notify(const protofiles::Notification& notification) {
  grpc::ClientContext context;
  {
    std::lock_guard lock(mutex_);
    cancel_.push_back(&context);
  }
  protofiles::EmptyMessage reply;
  const grpc::Status status = client_->stub->BroadcastNotification(&context, notification, &reply);
  if (!status.ok()) log_.Error("Cannot send gRPC notification : %+v", rpc::ToError(status));
  std::lock_guard lock(mutex_);
  std::erase(cancel_, &context);
  done_.notify_all();  // under the lock: the destructor may end as soon as it is released
}

}  // namespace systemhand
