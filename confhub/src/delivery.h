#pragma once
// The ordered delivery queue of one subscriber: what waits to be written on its stream, one write at
// a time, and when the stream is to end. The gRPC stream performs the steps this queue returns; the
// queue itself knows nothing of gRPC, so its rules are tested on their own.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace protofiles {
class Notification;
}

namespace confhub {

// Notifications that may wait for one subscriber. A subscriber that falls this far behind is not
// reading any more, or is far too slow to be of use; it is ended rather than let grow without limit.
inline constexpr std::size_t kSubscriberQueueLimit = 1000;

class DeliveryQueue {
 public:
  using Item = std::shared_ptr<const protofiles::Notification>;

  // What the stream must do next.
  struct Step {
    enum Kind {
      kNothing,
      kWrite,       // start writing `message`
      kFinish,      // finish the stream with status OK
      kSendFailed,  // a write failed: finish the stream with status OK
      kOverflow,    // too much waits: cancel the stream; the write in flight then fails
    };
    Kind kind = kNothing;
    const protofiles::Notification* message = nullptr;  // for kWrite; valid until the next WriteDone
    bool more = false;  // for kWrite: others wait behind it, so the transport may hold it for them
  };

  explicit DeliveryQueue(std::size_t limit = kSubscriberQueueLimit) : limit_(limit) {}

  // A notification for this subscriber: written at once when no write is in flight, else queued.
  // Ignored once the stream is ending.
  Step Push(Item item);

  // The write in flight has completed; `ok` false when the stream could not take it.
  Step WriteDone(bool ok);

  // The stream is to end (its client went away, or the hub stops): what waits is dropped. kFinish
  // when it can finish now; otherwise the write in flight finishes it. `newly_ended` tells the first
  // call from later ones and from an end already caused by a failed write or an overflow.
  Step End(bool* newly_ended = nullptr);

  std::size_t Waiting() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::deque<Item> waiting_;
  Item current_;          // the notification being written
  bool writing_ = false;  // a write is in flight
  bool ending_ = false;   // no more notifications are taken
  bool finished_ = false; // kFinish or kSendFailed was handed out
};

}  // namespace confhub
