#pragma once
// The notifications systemhand sends through the configuration hub's notification service.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace basekit {
class Logger;
}  // namespace basekit

namespace grpc {
class Channel;
class ClientContext;
}  // namespace grpc

namespace protofiles {
class Notification;
}  // namespace protofiles

namespace systemhand {

// The notification after a mount ("CONNECTED") or an unmount ("DISCONNECTED"): MessageType
// "System", Path "USB", ValueType "Object", Value {"USB": "CONNECTED"}, Subsystem empty, Priority LOW.
protofiles::Notification MountNotification(bool mounted);

// Where the service's notifications go.
class Notificator {
 public:
  virtual ~Notificator() = default;
  // Queues the notification behind those queued before it and returns at once. The future is ready
  // once its send has ended, whatever the outcome.
  virtual std::shared_future<void> Notify(const protofiles::Notification& notification) = 0;
};

// The notification service's client. One sender sends the queued notifications one at a time, in
// order, each once. A send that fails, or that the hub has not answered within the send deadline,
// is logged at error level ("Cannot send gRPC notification : <error>") and the notification is lost:
// a hub that takes a call and never answers holds up only the notifications behind it, and only for
// that long.
class NotificatorStr final : public Notificator {
 public:
  static constexpr std::chrono::milliseconds kSendDeadline{std::chrono::seconds(30)};
  // Beyond this many notifications waiting (a hub that stopped answering), new ones are dropped.
  static constexpr std::size_t kQueueLimit = 32;

  // Dials lazily: nothing waits for the service to be up.
  NotificatorStr(std::string addr, basekit::Logger& log, std::chrono::milliseconds send_deadline = kSendDeadline);
  ~NotificatorStr() override;  // cancels the send in flight and drops the notifications waiting
  NotificatorStr(const NotificatorStr&) = delete;
  NotificatorStr& operator=(const NotificatorStr&) = delete;

  std::shared_future<void> Notify(const protofiles::Notification& notification) override;

 private:
  class Stub;
  struct Queued {
    std::shared_ptr<const protofiles::Notification> notification;
    std::promise<void> sent;
  };

  void SendLoop(std::stop_token stop);

  std::string addr_;
  basekit::Logger& log_;
  const std::chrono::milliseconds send_deadline_;
  std::shared_ptr<grpc::Channel> conn_;
  std::unique_ptr<Stub> client_;
  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<Queued> queue_;                 // guarded by mutex_
  grpc::ClientContext* in_flight_ = nullptr;  // guarded by mutex_; cancelled on destruction
  std::jthread sender_;
};

}  // namespace systemhand
