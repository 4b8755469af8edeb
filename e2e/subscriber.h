#pragma once
// A subscriber of the notification service, as any daemon of the system is one: it keeps the stream
// open and keeps every notification it receives, for a test to wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rpc {
class StreamFollower;
}

namespace e2e {

struct Received {
  std::string message_type, path, value_type, value, subsystem;
};

class Subscriber {
 public:
  explicit Subscriber(const std::string& address);  // e.g. "127.0.0.1:5000"
  ~Subscriber();

  // Waits until a received notification satisfies `match`; false after `limit`.
  bool WaitFor(const std::function<bool(const Received&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True once the stream has delivered its first notification or is open (a broadcast of our own
  // has come back), so that later changes are not missed.
  bool WaitOpen(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::vector<Received> All();

 private:
  std::string address_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::unique_ptr<rpc::StreamFollower> follower_;
};

}  // namespace e2e
