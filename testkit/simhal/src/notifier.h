#pragma once
// Sends the hardware daemon's notifications to the notification service, in order, from a task of
// its own, so that no HAL call waits for the notification service.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

  void Send(Notice notice);

 private:
  void Loop(std::stop_token stop);

  struct Client;
  std::unique_ptr<Client> client_;
  basekit::Logger* log_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Notice> queue_;
  std::jthread thread_;  // last: started once the rest is ready
};

}  // namespace simhal::internal
