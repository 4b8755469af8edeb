/*
 * Lets a thread sleep on the real steady clock until a deadline or a stop request, and offers a
 * manual clock whose time moves only when told to. The manual clock keeps its state under one
 * mutex, and one condition variable serves both sides: Advance wakes sleepers, and sleepers coming
 * or going wake WaitForSleepers.
 */
#include "basekit/clock.h"

#include <algorithm>

namespace basekit {

bool RealClock::DoSleepUntil(Steady::time_point deadline, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing else signals this variable: only the deadline or a stop request ends the wait.
  woken.wait_until(lock, stop, deadline, [] { return false; });
  return Steady::now() >= deadline;
}

Clock::Steady::time_point ManualClock::Now() const {
  std::lock_guard lock(mutex_);
  return Steady::time_point{} + elapsed_;
}

Clock::Wall::time_point ManualClock::WallNow() const {
  std::lock_guard lock(mutex_);
  return wall_start_ + std::chrono::duration_cast<Wall::duration>(elapsed_);
}

void ManualClock::Advance(Steady::duration by) {
  {
    std::lock_guard lock(mutex_);
    elapsed_ += by;
  }
  changed_.notify_all();
}

// Sleepers wait on elapsed_, which stays as it is, so a wall jump wakes nobody.
void ManualClock::JumpWall(Wall::duration by) {
  std::lock_guard lock(mutex_);
  wall_start_ += by;
}

// The caller holds mutex_. A sleeper whose deadline has come no longer counts, even if its thread
// has not woken yet.
std::size_t ManualClock::SleepersLocked() const {
  const auto now = Steady::time_point{} + elapsed_;
  return static_cast<std::size_t>(std::ranges::count_if(deadlines_, [&](auto deadline) { return deadline > now; }));
}

std::size_t ManualClock::Sleepers() const {
  std::lock_guard lock(mutex_);
  return SleepersLocked();
}

void ManualClock::WaitForSleepers(std::size_t n) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return SleepersLocked() >= n; });
}

bool ManualClock::DoSleepUntil(Steady::time_point deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const auto come = [&] { return Steady::time_point{} + elapsed_ >= deadline; };
  if (come()) return true;
  deadlines_.push_back(deadline);
  changed_.notify_all();
  changed_.wait(lock, stop, come);
  deadlines_.erase(std::ranges::find(deadlines_, deadline));
  changed_.notify_all();
  return come();
}

}  // namespace basekit
