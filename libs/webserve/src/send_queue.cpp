/*
 * A bounded queue whose consumer is woken by callback: a Take that finds nothing sets waiting_,
 * and the next push or Close clears it and calls wake_ once.
 */
#include "webserve/websocket.h"

#include <utility>

namespace webserve {

bool SendQueue::TryPush(Message message) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(message));
    wake = std::exchange(waiting_, false);
  }
  // Called with the lock released, since a wake_ that calls Take locks mutex_ again.
  if (wake) wake_();
  return true;
}

void SendQueue::Close() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    wake = std::exchange(waiting_, false);
  }
  if (wake) wake_();
}

void SendQueue::Watch(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

SendQueue::Item SendQueue::Take() {
  std::lock_guard lock(mutex_);
  if (!items_.empty()) {
    Item item{std::move(items_.front()), false};
    items_.pop_front();
    return item;
  }
  // Messages queued before Close are still handed out first.
  if (closed_) return {std::nullopt, true};
  waiting_ = static_cast<bool>(wake_);
  return {};
}

}  // namespace webserve
