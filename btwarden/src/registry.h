#pragma once
// The registry of notification stream clients: each open stream has an ID that is never reused and
// a hand-over queue with no buffer. A broadcast hands a notification to every client in turn and
// waits until that client's stream task takes it, or the stream has ended. A client that takes
// nothing for the hand-over limit (a peer that stopped reading) has its stream ended, so that it
// cannot stall the countdown, the watchers and every other client.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "src/records.h"

namespace btwarden {

class Registry {
 public:
  struct Client {
    int id = 0;
    basekit::Channel<Notice> queue;  // rendezvous; closed when the stream ends
    std::function<void()> end_call;  // cancels the stream's call, so that a blocked write returns
  };

  explicit Registry(basekit::Logger& log, std::chrono::milliseconds hand_over_limit = std::chrono::seconds(10))
      : log_(log), limit_(hand_over_limit) {}

  std::shared_ptr<Client> Register(std::function<void()> end_call = {});
  // Removes the client and closes its queue; an unknown ID is nothing.
  void Remove(int id);
  void Broadcast(const Notice& notice);
  std::size_t Size() const;

 private:
  basekit::Logger& log_;
  const std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  int next_id_ = 0;
  std::map<int, std::shared_ptr<Client>> clients_;
};

}  // namespace btwarden
