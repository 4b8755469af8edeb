#pragma once
// The change notification through the configuration hub: "scheduler", "scheduler", "string",
// "change", "TIMETABLER", LOW, one call without deadline per change, no retry.

#include <memory>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace timetabler {

class Notifier {
 public:
  Notifier(const std::string& address, basekit::Logger& log);
  ~Notifier();
  // Logs "Cannot send gRPC notification : %+v" and returns the error when the hub refuses it.
  basekit::Result<void> SendTimetablerNotification();

 private:
  struct Stub;
  std::unique_ptr<Stub> stub_;
  basekit::Logger& log_;
};

}  // namespace timetabler
