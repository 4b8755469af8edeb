#pragma once
// An upgraded websocket connection, as the hub sees it (no Beast here).
//
// The connection runs two pumps on the server's I/O threads. The reading pump hands every message
// to its peer; the writing pump sends what the peer's SendQueue holds, one text frame per message,
// pings on a fixed period, and writes a close frame once the queue is closed and empty. Whatever the
// pumps hand over that may wait (a message into a full queue, the end of a pump) runs on a worker,
// never on an I/O thread.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace webserve {

// A message sent to clients: shared, unchanged, by the queues of every client it goes to.
using Message = std::shared_ptr<const std::string>;

// The outgoing queue of one client: filled by the hub without waiting, drained by the writing pump.
class SendQueue {
 public:
  explicit SendQueue(std::size_t capacity) : capacity_(capacity) {}

  // False when the queue is full or closed; never waits.
  bool TryPush(Message message);
  // Later pushes fail; what is queued is still sent, then the close frame.
  void Close();

  struct Item {
    std::optional<Message> message;  // the next message, if any
    bool closed = false;             // no message and the queue is closed: time for the close frame
  };
  // For the writing pump, once before its first Take: what to call (on the pushing thread) when a
  // message or the close arrives after a Take that found nothing.
  void Watch(std::function<void()> wake);
  // For the writing pump: the next item. When there is nothing yet, the next push or the close
  // calls the wake given to Watch, once.
  Item Take();

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::deque<Message> items_;
  bool closed_ = false;
  bool waiting_ = false;        // the pump found nothing and waits for its wake
  std::function<void()> wake_;  // set once by Watch, before any push can call it
};

struct WebSocketLimits {
  std::size_t read_limit = 512;                                // a longer message closes with 1009
  std::chrono::milliseconds read_wait = std::chrono::seconds(60);   // renewed by each pong
  std::chrono::milliseconds write_wait = std::chrono::seconds(10);  // for each frame written
  std::chrono::milliseconds ping_period = std::chrono::seconds(54); // below read_wait, for the pong's trip
};

// How the reading pump ended: with a close frame from the peer (its code, 1005 when the frame held
// none, and the error text), or otherwise (code 0: time-out, size error, lost connection).
struct ReadEnd {
  int close_code = 0;
  std::string text;
};

// What the pumps hand over. Called on workers; each call may wait.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  virtual SendQueue& Outgoing() = 0;
  // One message read; the next is read once this returns.
  virtual void Received(std::string message) = 0;
  // The reading pump has ended, and why.
  virtual void ReadEnded(const ReadEnd& end) = 0;
  // A pump has ended: called once by each of the two.
  virtual void PumpEnded() = 0;
};

class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // Starts both pumps, which own the connection from then on; called once.
  virtual void Start(std::shared_ptr<WebSocketPeer> peer, const WebSocketLimits& limits) = 0;
};

}  // namespace webserve
