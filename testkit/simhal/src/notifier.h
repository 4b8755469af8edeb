#pragma once
// Sends the hardware daemon's notifications to the notification service, in order, from a task of
// its own, so that no HAL call waits for the notification service.

#include <memory>
#include <string>
#include <thread>

#include "basekit/channel.h"

namespace basekit {
class Logger;
}

namespace simhal::internal {

// The fields of one notification as the notification contract names them.
struct Notice {
  std::string message_type;
  std::string path;
  std::string value_type;
  std::string value;
  std::string subsystem;
  int priority = 0;  // LOW 0, MID 1, HIGH 2
};

class Notifier {
 public:
  Notifier(const std::string& address, basekit::Logger* log);
  ~Notifier();  // drops what is not sent yet
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Never waits; a notification that finds the queue full is dropped and logged.
  void Send(Notice notice);

 private:
  void Loop(std::stop_token stop);

  struct Client;
  std::unique_ptr<Client> client_;
  basekit::Logger* log_;
  basekit::Channel<Notice> queue_{1024};
  std::jthread thread_;  // last: started once the rest is ready
};

}  // namespace simhal::internal
