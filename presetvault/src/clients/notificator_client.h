#pragma once
// NotificatorClient: the preset service's wrapper of the configuration hub's notification service.
// It has no refresh step: gRPC reconnects its channel by itself.

#include <memory>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace grpc {
class Channel;
}

namespace protofiles {
class Notification;  // a caller that builds a notification includes "handler.pb.h"
}

namespace presetvault {

// The preset events: MessageType "DevicePreset", ValueType "String", Subsystem "PRESETVAULT".
inline constexpr const char* kPresetEventType = "DevicePreset";
inline constexpr const char* kPresetEventSubsystem = "PRESETVAULT";

enum class EventPriority { kLow = 0, kMid = 1, kHigh = 2 };

class NotificatorClient {
 public:
  // `program` is the first word of the service's command line, the Subsystem of progress
  // notifications.
  NotificatorClient(std::string address, std::string program, basekit::Logger& log);
  ~NotificatorClient();
  NotificatorClient(const NotificatorClient&) = delete;
  NotificatorClient& operator=(const NotificatorClient&) = delete;

  const std::string& Address() const { return address_; }

  // Broadcasts the notification unchanged.
  basekit::Result<void> Notify(const protofiles::Notification& notification);
  // A preset event (path "Create", "Delete", "Apply", "Error", "Swap", "Rename" or "Reset").
  basekit::Result<void> NotifyPresetEvent(const std::string& path, const std::string& value, EventPriority priority);
  // "TaskProgress" at "DevicePresetLoading": {"jobs":N,"completed":N,"current":"..."}.
  basekit::Result<void> NotifyLoadingProgress(int jobs, int completed, const std::string& current);

 private:
  struct Stub;
  const std::string address_;
  const std::string program_;
  basekit::Logger& log_;
  std::unique_ptr<Stub> stub_;
};

std::unique_ptr<NotificatorClient> NewNotificatorClient(std::string address, std::string program,
                                                        basekit::Logger& log);

}  // namespace presetvault
