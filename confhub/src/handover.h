#pragma once
// The hub's notification queue: a hand-over with no capacity. A notification counts as handed over
// only when the fan-out task has taken it, and its producer learns of that then: a thread by
// waiting in Send, a gRPC call (which must not block a gRPC thread) through the callback it gave
// to Put. Producers are served in the order they came.
//
// basekit::Channel is the queue between tasks elsewhere; here it will not do, because a rendezvous
// send there can only wait, and every take wakes every waiting sender.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace protofiles {
class Notification;
}

namespace confhub {

class HandOver {
 public:
  using Item = std::shared_ptr<const protofiles::Notification>;
  // Called once: with true after the taker is done with the item (see Done), with false when the
  // queue closes before it was taken.
  using Taken = std::function<void(bool taken)>;

  // A taken item. Its producer hears of it through Done, or, should the entry be dropped without,
  // as not taken.
  class Entry {
   public:
    Entry(Item item, Taken taken) : item_(std::move(item)), taken_(std::move(taken)) {}
    Entry(Entry&& other) noexcept : item_(std::move(other.item_)), taken_(std::exchange(other.taken_, nullptr)) {}
    Entry& operator=(Entry&& other) noexcept {
      if (this != &other) {
        Tell(false);
        item_ = std::move(other.item_);
        taken_ = std::exchange(other.taken_, nullptr);
      }
      return *this;
    }
    Entry(const Entry&) = delete;
    ~Entry() { Tell(false); }

    const Item& item() const { return item_; }
    // Tells the producer that its item has been handed on.
    void Done() { Tell(true); }

   private:
    void Tell(bool taken) {
      if (Taken tell = std::exchange(taken_, nullptr)) tell(taken);
    }
    Item item_;
    Taken taken_;
  };

  HandOver() = default;
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Queues the item without waiting. On a closed queue, `taken(false)` is called at once.
  void Put(Item item, Taken taken);

  // Waits until the item is taken and done with. False when the queue closes or stop is requested
  // first; the item is then withdrawn.
  bool Send(Item item, std::stop_token stop = {});

  // The next entry, waiting for one; nothing once the queue is closed or stop is requested.
  std::optional<Entry> Take(std::stop_token stop = {});

  // Refuses later items and calls `taken(false)` for every item still queued.
  void Close();

 private:
  struct Queued {
    std::uint64_t number;
    Entry entry;
  };

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Queued> queue_;
  std::uint64_t next_number_ = 0;
  bool closed_ = false;
};

}  // namespace confhub
