#include "src/handover.h"

#include <algorithm>
#include <condition_variable>

namespace confhub {

void HandOver::Put(Item item, Taken taken) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      queue_.push_back({next_number_++, Entry(std::move(item), std::move(taken))});
      ready_.notify_one();
      return;
    }
  }
  if (taken) taken(false);
}

bool HandOver::Send(Item item, std::stop_token stop) {
  // The producer's own signal, so that a take wakes this producer alone.
  struct Signal {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<bool> taken;
  };
  auto signal = std::make_shared<Signal>();
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    number = next_number_++;
    queue_.push_back({number, Entry(std::move(item), [signal](bool taken) {
                         {
                           std::lock_guard lock(signal->mutex);
                           signal->taken = taken;
                         }
                         signal->changed.notify_all();
                       })});
    ready_.notify_one();
  }
  {
    std::unique_lock lock(signal->mutex);
    if (signal->changed.wait(lock, stop, [&] { return signal->taken.has_value(); })) return *signal->taken;
  }
  // Stopped: withdraw the item unless the taker has it already, and then wait for its verdict.
  {
    std::lock_guard lock(mutex_);
    const auto queued = std::ranges::find(queue_, number, &Queued::number);
    if (queued != queue_.end()) {
      queue_.erase(queued);
      return false;
    }
  }
  std::unique_lock lock(signal->mutex);
  signal->changed.wait(lock, [&] { return signal->taken.has_value(); });
  return *signal->taken;
}

std::optional<HandOver::Entry> HandOver::Take(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait(lock, stop, [&] { return !queue_.empty() || closed_; }) || queue_.empty()) return std::nullopt;
  std::optional<Entry> entry(std::move(queue_.front().entry));
  queue_.pop_front();
  return entry;
}

void HandOver::Close() {
  std::deque<Queued> refused;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    refused.swap(queue_);
  }
  ready_.notify_all();
  // Dropping the entries, outside the lock, tells each producer that its item was not taken.
}

}  // namespace confhub
