#pragma once
// NotificatorClient: follows the notification stream of the configuration hub and keeps the
// amplifier module's power as the microcontroller's "Power" notifications report it. The stream is
// reopened at once after it ends, and 10 seconds after it could not be opened.

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"

namespace rpc {
class StreamFollower;
}

namespace powerwatch {

class NotificatorClient {
 public:
  // Dials `address` without waiting and starts reading. Each reported power state is put on `reset`
  // (waiting until the reset task takes it) when there is one; without one (a device with no
  // amplifier module has no reset task) only the power state is kept, so the stream goes on being
  // read.
  NotificatorClient(std::string address, basekit::Channel<bool>* reset, basekit::Logger& log, basekit::Clock& clock);
  ~NotificatorClient();  // stops reading
  NotificatorClient(const NotificatorClient&) = delete;
  NotificatorClient& operator=(const NotificatorClient&) = delete;

  // The module's power as the last "Power" notification reported it; false until one arrives.
  bool GetPowerStatus() const { return module_power_status_.load(); }

  // Ends the reader, also while it waits for the reset task; safe to call more than once.
  void Stop();

 private:
  struct Stub;

  const std::string address_;
  basekit::Channel<bool>* reset_;
  basekit::Logger& log_;
  std::stop_source stop_;  // ends a wait on the reset queue
  std::atomic<bool> module_power_status_{false};
  std::unique_ptr<Stub> stub_;
  std::unique_ptr<rpc::StreamFollower> follower_;  // last: reads once everything above is ready
};

}  // namespace powerwatch
