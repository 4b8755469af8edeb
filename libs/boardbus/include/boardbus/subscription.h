#pragma once
// A caller's share of one kind of unsolicited message. While it lives, each message of its kind
// waits for it in a small queue; only when the caller falls that many behind is a message dropped.
// Stop, or the destructor, ends it; when the connection closes, Receive gives kClosed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>

#include "basekit/channel.h"
#include "boardbus/frame.h"

namespace wirebus {

enum class Unsolicited { kMeters, kPinState, kResetButton, kMachineReady };

inline constexpr std::size_t kRelayQueue = 16;

// The receiver's side: hands each unsolicited frame to the subscriptions of its kind.
class RelayHub {
 public:
  // Takes the frame for one subscription: false when its queue is full and the frame is lost.
  using Deliver = std::function<bool(std::span<const std::uint8_t> frame)>;

  // False when no subscription of that kind takes it.
  bool Offer(Unsolicited kind, std::span<const std::uint8_t> frame);
  // Ends every subscription: their queues close.
  void CloseAll();

  std::size_t Add(Unsolicited kind, Deliver deliver, std::function<void()> close);
  void Remove(std::size_t id);

 private:
  struct Entry {
    std::size_t id;
    Unsolicited kind;
    Deliver deliver;
    std::function<void()> close;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  std::size_t next_id_ = 1;
  bool closed_ = false;
};

template <class T>
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::shared_ptr<basekit::Channel<T>> queue, std::weak_ptr<RelayHub> hub, std::size_t id)
      : queue_(std::move(queue)), hub_(std::move(hub)), id_(id) {}
  Subscription(Subscription&& other) noexcept { *this = std::move(other); }
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Stop();
      queue_ = std::move(other.queue_);
      hub_ = std::move(other.hub_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Subscription() { Stop(); }

  std::expected<T, basekit::ChannelError> Receive(std::stop_token stop = {}) {
    if (!queue_) return std::unexpected(basekit::ChannelError::kClosed);
    return queue_->Receive(stop);
  }
  std::expected<T, basekit::ChannelError> ReceiveFor(std::chrono::steady_clock::duration timeout,
                                                     std::stop_token stop = {}) {
    if (!queue_) return std::unexpected(basekit::ChannelError::kClosed);
    return queue_->ReceiveFor(timeout, stop);
  }

  void Stop() {
    if (id_ == 0) return;
    if (auto hub = hub_.lock()) hub->Remove(id_);
    id_ = 0;
    if (queue_) queue_->Close();
  }

 private:
  std::shared_ptr<basekit::Channel<T>> queue_;
  std::weak_ptr<RelayHub> hub_;
  std::size_t id_ = 0;
};

// A subscription whose frames are turned into values by `convert` (nothing: the frame is passed over).
template <class T, class Convert>
Subscription<T> Subscribe(const std::shared_ptr<RelayHub>& hub, Unsolicited kind, Convert convert) {
  auto queue = std::make_shared<basekit::Channel<T>>(kRelayQueue);
  const std::size_t id = hub->Add(
      kind,
      [queue, convert](std::span<const std::uint8_t> frame) {
        std::optional<T> value = convert(frame);
        return !value || queue->TrySend(std::move(*value));
      },
      [queue] { queue->Close(); });
  return Subscription<T>(std::move(queue), hub, id);
}

}  // namespace wirebus
