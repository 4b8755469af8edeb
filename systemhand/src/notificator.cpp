/*
 * Sends notifications to the hub from one background thread, so that callers never wait on the
 * network. Notify puts a message and its promise in a bounded queue; SendLoop takes them out in
 * order, makes the blocking call and fulfils the promise. The mutex guards the queue and the
 * pointer to the running call's context, through which the destructor cuts a send short.
 */
#include "src/notificator.h"

#include <grpcpp/channel.h>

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

// The thread starts in the last initializer, when the channel, stub, mutex and queue it uses
// already exist; sender_ must stay the last member.
NotificatorStr::NotificatorStr(std::string addr, basekit::Logger& log, std::chrono::milliseconds send_deadline)
    : addr_(std::move(addr)),
      log_(log),
      send_deadline_(send_deadline),
      conn_(rpc::Dial(addr_)),
      client_(std::make_unique<Stub>(conn_)),
      sender_([this](std::stop_token stop) { SendLoop(stop); }) {}

// The context lives on SendLoop's stack, so it is cancelled under the lock that SendLoop takes to
// clear the pointer. Promises still queued are destroyed with the queue, which makes their futures
// ready with a broken_promise error.
NotificatorStr::~NotificatorStr() {
  sender_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (in_flight_ != nullptr) in_flight_->TryCancel();
  }
  sender_.join();
}

std::shared_future<void> NotificatorStr::Notify(const protofiles::Notification& notification) {
  Queued queued{std::make_shared<const protofiles::Notification>(notification), {}};
  // The future is taken before the promise is moved into the queue.
  std::shared_future<void> sent = queued.sent.get_future().share();
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() < kQueueLimit) {
      queue_.push_back(std::move(queued));
      queued_.notify_one();
      return sent;
    }
  }
  log_.Error("Cannot send gRPC notification : %+v", basekit::Error("too many notifications waiting"));
  // Fulfilled although nothing was sent, so that a caller waiting on a dropped notification
  // returns at once.
  queued.sent.set_value();
  return sent;
}

void NotificatorStr::SendLoop(std::stop_token stop) {
  for (;;) {
    grpc::ClientContext context;
    Queued next;
    {
      std::unique_lock lock(mutex_);
      // The destructor asks for the stop before it looks at in_flight_: a send begun here after
      // this check is always seen, and cancelled, there.
      if (!queued_.wait(lock, stop, [this] { return !queue_.empty(); }) || stop.stop_requested()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
      in_flight_ = &context;
    }
    // The deadline runs from the start of the send, so time spent in the queue does not count
    // against it.
    context.set_deadline(std::chrono::system_clock::now() + send_deadline_);
    protofiles::EmptyMessage reply;
    const grpc::Status status = client_->stub->BroadcastNotification(&context, *next.notification, &reply);
    {
      std::lock_guard lock(mutex_);
      in_flight_ = nullptr;
    }
    if (!status.ok()) log_.Error("Cannot send gRPC notification : %+v", rpc::ToError(status));
    next.sent.set_value();
  }
}

}  // namespace systemhand
