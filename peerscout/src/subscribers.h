#pragma once
// The open SubscribeDiscovered streams. Each one has a queue of its own, drained by its own call, so
// that a client that reads slowly, or not at all, never holds discovery still: a subscriber whose
// queue is full is finished and removed.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "peerscout.pb.h"

namespace peerscout {

inline constexpr std::size_t kSubscriberQueue = 100;

class Subscribers {
 public:
  struct Subscriber {
    basekit::Channel<DiscoveryResult> queue{kSubscriberQueue};  // closed: the subscriber is finished
  };

  explicit Subscribers(basekit::Logger& log) : log_(log) {}

  std::shared_ptr<Subscriber> Add();
  void Remove(const std::shared_ptr<Subscriber>& subscriber);
  std::size_t Count() const;

  // Hands the result to every subscriber in subscription order, never waiting.
  void Notify(const DiscoveryResult& result);

 private:
  basekit::Logger& log_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace peerscout
