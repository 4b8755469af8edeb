#include "http/websocket.h"

namespace serpiogate {

bool SendQueue::TryPush(Message message) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(message));
    wake.swap(wake_);
  }
  if (wake) wake();
  return true;
}

void SendQueue::Close() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    wake.swap(wake_);
  }
  if (wake) wake();
}

SendQueue::Item SendQueue::Take(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (!items_.empty()) {
    Item item{std::move(items_.front()), false};
    items_.pop_front();
    return item;
  }
  if (closed_) return {std::nullopt, true};
  wake_ = std::move(wake);
  return {};
}

}  // namespace serpiogate
