#pragma once
// Channel<T>: the queue between tasks of one process.
//   Channel<T> ch;      rendezvous: Send returns only once a receiver has taken the value
//   Channel<T> ch(8);   bounded: Send waits while eight values are queued
// Close wakes everyone: later sends fail, receivers still get what was queued and then kClosed;
// a rendezvous send still waiting when the channel closes fails and its value is dropped.
// Every blocking call takes a std::stop_token (a std::jthread's) and returns when stop is requested,
// so that every task can be stopped. Timeouts run on the steady clock; a task that must wait on
// simulated time receives ticks that a clock.h sleeper sends.
// ReceiveEither waits on two channels at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace basekit {

enum class ChannelError {
  kClosed,   // closed, and nothing left to receive
  kTimeout,  // nothing came in time
  kStopped,  // stop was requested
  kEmpty,    // TryReceive: nothing queued now; ReceiveEither: not the channel that answered
};

template <class A, class B>
struct Either;

namespace channel_internal {
// Wakes a task that waits on more than one channel.
struct Waiter {
  std::mutex mutex;
  std::condition_variable_any ready;
  bool signalled = false;

  void Signal() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    ready.notify_all();
  }
};
}  // namespace channel_internal

template <class T>
class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits for room (bounded) or for a receiver to take the value (rendezvous). False when the
  // channel is or becomes closed first, or stop is requested; the value is then dropped.
  bool Send(T value, std::stop_token stop = {}) { return SendUntil(std::move(value), std::nullopt, stop); }

  // Send that gives up after `timeout`: false then, and the value is dropped (a rendezvous value not
  // taken by then is taken back).
  bool SendFor(T value, Clock::duration timeout, std::stop_token stop = {}) {
    return SendUntil(std::move(value), Clock::now() + timeout, stop);
  }

  // Never waits: false when the queue is full, when closed, or, for a rendezvous, when no receiver
  // is waiting right now.
  bool TrySend(T value) {
    std::lock_guard lock(mutex_);
    const bool room = capacity_ > 0 ? items_.size() < capacity_ : receivers_ > items_.size();
    if (closed_ || !room) return false;
    items_.push_back({std::move(value), nullptr});
    NotifyLocked();
    return true;
  }

  std::expected<T, ChannelError> Receive(std::stop_token stop = {}) { return ReceiveUntil(std::nullopt, stop); }

  std::expected<T, ChannelError> ReceiveFor(Clock::duration timeout, std::stop_token stop = {}) {
    return ReceiveUntil(Clock::now() + timeout, stop);
  }

  // kEmpty when nothing is queued, kClosed when nothing is queued and the channel is closed.
  std::expected<T, ChannelError> TryReceive() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) return TakeLocked();
    return std::unexpected(closed_ ? ChannelError::kClosed : ChannelError::kEmpty);
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::erase_if(items_, [](const Item& item) { return item.sender != nullptr; });
    NotifyLocked();
  }

  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  template <class A, class B>
  friend Either<A, B> ReceiveEitherUntil(Channel<A>&, Channel<B>&, std::optional<std::chrono::steady_clock::time_point>,
                                         std::stop_token);

  struct Sender {
    bool taken = false;
  };
  struct Item {
    T value;
    Sender* sender;  // the rendezvous sender waiting for this value, if any
  };

  bool SendUntil(T value, std::optional<Clock::time_point> deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto wait = [&](auto ready) {
      if (deadline) {
        changed_.wait_until(lock, stop, *deadline, ready);
      } else {
        changed_.wait(lock, stop, ready);
      }
    };
    if (capacity_ > 0) {
      wait([&] { return closed_ || items_.size() < capacity_; });
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back({std::move(value), nullptr});
      NotifyLocked();
      return true;
    }
    Sender self;
    items_.push_back({std::move(value), &self});
    NotifyLocked();
    wait([&] { return self.taken || closed_; });
    if (self.taken) return true;
    std::erase_if(items_, [&](const Item& item) { return item.sender == &self; });
    return false;
  }

  std::expected<T, ChannelError> ReceiveUntil(std::optional<Clock::time_point> deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++receivers_;
    const auto ready = [&] { return !items_.empty() || closed_; };
    if (deadline) {
      changed_.wait_until(lock, stop, *deadline, ready);
    } else {
      changed_.wait(lock, stop, ready);
    }
    --receivers_;
    if (!items_.empty()) return TakeLocked();
    if (closed_) return std::unexpected(ChannelError::kClosed);
    return std::unexpected(stop.stop_requested() ? ChannelError::kStopped : ChannelError::kTimeout);
  }

  T TakeLocked() {
    Item item = std::move(items_.front());
    items_.pop_front();
    if (item.sender != nullptr) item.sender->taken = true;
    NotifyLocked();
    return std::move(item.value);
  }

  void NotifyLocked() {
    changed_.notify_all();
    for (auto* waiter : waiters_) waiter->Signal();
  }

  void Register(channel_internal::Waiter* waiter) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
    ++receivers_;
  }

  void Unregister(channel_internal::Waiter* waiter) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, waiter);
    --receivers_;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Item> items_;
  std::vector<channel_internal::Waiter*> waiters_;  // tasks in ReceiveEither
  std::size_t receivers_ = 0;                       // tasks waiting to receive, for TrySend on a rendezvous
  bool closed_ = false;
};

// What ReceiveEither got. The channel that answered holds its value or kClosed, the other kEmpty;
// after a timeout or a stop both hold kTimeout or kStopped.
template <class A, class B>
struct Either {
  std::expected<A, ChannelError> first = std::unexpected(ChannelError::kEmpty);
  std::expected<B, ChannelError> second = std::unexpected(ChannelError::kEmpty);
};

template <class A, class B>
Either<A, B> ReceiveEitherUntil(Channel<A>& a, Channel<B>& b,
                                std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop) {
  channel_internal::Waiter waiter;
  a.Register(&waiter);
  b.Register(&waiter);
  const auto take = [](auto& channel, auto& slot) {
    auto got = channel.TryReceive();
    if (!got && got.error() == ChannelError::kEmpty) return false;
    slot = std::move(got);
    return true;
  };
  // Alternate which channel is asked first, so that a busy one cannot starve the other.
  static std::atomic<unsigned> turn{0};
  const bool a_first = turn.fetch_add(1, std::memory_order_relaxed) % 2 == 0;
  Either<A, B> result;
  for (;;) {
    {
      // Cleared before looking, so that a value sent after the look still wakes the wait below.
      std::lock_guard lock(waiter.mutex);
      waiter.signalled = false;
    }
    if (a_first ? (take(a, result.first) || take(b, result.second)) : (take(b, result.second) || take(a, result.first))) {
      break;
    }
    std::unique_lock lock(waiter.mutex);
    const auto signalled = [&] { return waiter.signalled; };
    const bool woke = deadline ? waiter.ready.wait_until(lock, stop, *deadline, signalled)
                               : waiter.ready.wait(lock, stop, signalled);
    if (!woke) {
      const auto why = stop.stop_requested() ? ChannelError::kStopped : ChannelError::kTimeout;
      result.first = std::unexpected(why);
      result.second = std::unexpected(why);
      break;
    }
  }
  a.Unregister(&waiter);
  b.Unregister(&waiter);
  return result;
}

template <class A, class B>
Either<A, B> ReceiveEither(Channel<A>& a, Channel<B>& b, std::stop_token stop = {}) {
  return ReceiveEitherUntil(a, b, std::nullopt, stop);
}

template <class A, class B>
Either<A, B> ReceiveEitherFor(Channel<A>& a, Channel<B>& b, std::chrono::steady_clock::duration timeout,
                              std::stop_token stop = {}) {
  return ReceiveEitherUntil(a, b, std::chrono::steady_clock::now() + timeout, stop);
}

}  // namespace basekit
