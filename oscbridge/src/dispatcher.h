#pragma once
// The dispatcher: packets are stamped at receipt on the monotonic clock and handed over through a
// bounded queue to one task, which runs every route handler, one message at a time. A message that
// waited longer than the timeout is dropped instead of being applied late; the messages of a bundle
// carry the bundle's receipt time. A packet that finds the queue full is dropped, so that a flood
// against a slow handler costs neither threads nor memory.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "src/message.h"
#include "src/routes.h"

namespace basekit {
class Logger;
}

namespace oscbridge {

struct DispatcherOptions {
  std::chrono::nanoseconds timeout{std::chrono::milliseconds(200)};
  std::size_t queue = 1000;  // packets waiting, at most
};

class Dispatcher {
 public:
  Dispatcher(const RouteTable& routes, basekit::Clock& clock, basekit::Logger& log, DispatcherOptions options = {});
  ~Dispatcher();  // Stop()
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Stamps the packet's messages now and queues them; false (the packet dropped and counted, with a
  // warning at most once a second) when the queue is full or the dispatcher stopped.
  bool Dispatch(std::vector<Message> messages);

  // Takes one packet and handles its messages in order; false once stopped or closed. The task of
  // Start runs it; tests call it themselves.
  bool HandleNext(std::stop_token stop = {});

  // Runs HandleNext on a task of its own until Stop.
  void Start();
  void Stop();

 private:
  struct Packet {
    std::vector<Message> messages;
    basekit::Clock::Steady::time_point received;
  };
  void CountDrop();

  const RouteTable& routes_;
  basekit::Clock& clock_;
  basekit::Logger& log_;
  const DispatcherOptions options_;
  basekit::Channel<Packet> queue_;
  std::mutex drops_mutex_;
  std::size_t drops_unreported_ = 0;
  std::optional<basekit::Clock::Steady::time_point> last_drop_warning_;
  std::jthread task_;
};

}  // namespace oscbridge
