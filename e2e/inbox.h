#pragma once
// The notifications one receiver of the stack has been sent, in the order they came, for a test to
// wait on: a subscriber of the notification service, a browser on a gateway websocket.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace e2e {

struct Received {
  std::string message_type, path, value_type, value, subsystem;
};

class Inbox {
 public:
  void Add(Received received) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(received));
    changed_.notify_all();
  }

  // Waits until a received notification satisfies `match`; false after `limit`.
  bool WaitFor(const std::function<bool(const Received&)>& match, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& r : received_)
        if (match(r)) return true;
      return false;
    });
  }

  std::vector<Received> All() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
};

}  // namespace e2e
