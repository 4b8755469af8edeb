#pragma once
// The notifications systemhand sends through the configuration hub's notification service.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  virtual void Notify(const protofiles::Notification& notification) = 0;
};

// The notification service's client. Sends each notification once, without deadline; a failure is
// logged at error level ("Cannot send gRPC notification : <error>") and the notification is lost.
class NotificatorStr final : public Notificator {
 public:
  // Dials lazily: nothing waits for the service to be up.
  NotificatorStr(std::string addr, basekit::Logger& log);
  ~NotificatorStr() override;  // cancels the calls in flight and waits for them to return
  NotificatorStr(const NotificatorStr&) = delete;
  NotificatorStr& operator=(const NotificatorStr&) = delete;

  void Notify(const protofiles::Notification& notification) override;

 private:
  class Stub;

  std::string addr_;
  basekit::Logger& log_;
  std::shared_ptr<grpc::Channel> conn_;
  std::unique_ptr<Stub> client_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<grpc::ClientContext*> cancel_;  // calls in flight, cancelled on destruction
};

}  // namespace systemhand
