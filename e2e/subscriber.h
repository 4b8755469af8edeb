#pragma once
// A subscriber of the notification service, as any daemon of the system is one: it keeps the stream
// open and keeps every notification it receives, for a test to wait on.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inbox.h"

namespace rpc {
class StreamFollower;
}

namespace e2e {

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
  Inbox inbox_;
  std::unique_ptr<rpc::StreamFollower> follower_;
};

}  // namespace e2e
