#include "src/dispatcher.h"

#include "basekit/logger.h"

namespace oscbridge {

Dispatcher::Dispatcher(const RouteTable& routes, basekit::Clock& clock, basekit::Logger& log, DispatcherOptions options)
    : routes_(routes), clock_(clock), log_(log), options_(options), queue_(options.queue) {}

Dispatcher::~Dispatcher() { Stop(); }

bool Dispatcher::Dispatch(std::vector<Message> messages) {
  if (queue_.TrySend({std::move(messages), clock_.Now()})) return true;
  CountDrop();
  return false;
}

void Dispatcher::CountDrop() {
  const auto now = clock_.Now();
  std::lock_guard lock(drops_mutex_);
  ++drops_unreported_;
  if (last_drop_warning_ && now - *last_drop_warning_ < std::chrono::seconds(1)) return;
  log_.Warning("Dropping OSC packets, the dispatcher's queue is full : %d dropped", drops_unreported_);
  drops_unreported_ = 0;
  last_drop_warning_ = now;
}

bool Dispatcher::HandleNext(std::stop_token stop) {
  if (stop.stop_requested()) return false;
  auto packet = queue_.Receive(stop);
  if (!packet) return false;
  for (const Message& message : packet->messages) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now() - packet->received);
    if (elapsed > options_.timeout) {
      log_.Warning("Skipping message, deadline exceeded by %d nanoseconds", (elapsed - options_.timeout).count());
      continue;
    }
    routes_.Dispatch(message);
  }
  return true;
}

void Dispatcher::Start() {
  task_ = std::jthread([this](std::stop_token stop) {
    while (HandleNext(stop)) {
    }
  });
}

void Dispatcher::Stop() {
  task_.request_stop();  // what is still queued is dropped
  queue_.Close();
  if (task_.joinable()) task_.join();
}

}  // namespace oscbridge
