#include "src/subscribers.h"

#include <algorithm>

namespace peerscout {

std::shared_ptr<Subscribers::Subscriber> Subscribers::Add() {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscriber);
  return subscriber;
}

void Subscribers::Remove(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
}

std::size_t Subscribers::Count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void Subscribers::Notify(const DiscoveryResult& result) {
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  {
    std::lock_guard lock(mutex_);
    subscribers = subscribers_;
  }
  std::vector<std::shared_ptr<Subscriber>> stalled;
  for (const auto& subscriber : subscribers) {
    if (subscriber->queue.TrySend(result) || subscriber->queue.Closed()) continue;
    log_.Warning("a discovery subscriber is %d results behind, ending its stream", static_cast<int>(kSubscriberQueue));
    subscriber->queue.Close();
    stalled.push_back(subscriber);
  }
  if (stalled.empty()) return;
  std::lock_guard lock(mutex_);
  std::erase_if(subscribers_, [&](const auto& s) { return std::ranges::find(stalled, s) != stalled.end(); });
}

}  // namespace peerscout
