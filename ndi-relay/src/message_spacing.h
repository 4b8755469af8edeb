#pragma once
// The time stamp that spaces the state-changing calls (Connect, Disconnect, SetRunning): one atomic
// 64-bit count of monotonic nanoseconds, shared by the three calls and read without the state lock.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "basekit/clock.h"

namespace ndirelay {

class MessageSpacing {
 public:
  // The stamp starts 30 s back, so that the first request is never held back.
  explicit MessageSpacing(basekit::Clock& clock);

  // Connect and Disconnect: when more than `at_most` has passed since the stamp, moves it to now and
  // gives true; otherwise leaves it and gives false. The test and the move are one compare-exchange,
  // so of two overlapping calls only one can pass.
  bool TryMove(std::chrono::nanoseconds at_most);

  // SetRunning: moves the stamp to now whatever the outcome, and gives the time that had passed.
  std::chrono::nanoseconds Move();

 private:
  std::int64_t Now() const;

  basekit::Clock& clock_;
  std::atomic<std::int64_t> lastMessaggeTime;
};

}  // namespace ndirelay
