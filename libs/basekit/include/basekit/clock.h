#pragma once
// The time source of timers and time-of-day rules. Code that waits takes a Clock&, so that its tests
// run minutes of program time on a ManualClock in milliseconds.
//
//   for (auto next = clock.Now() + 5min; clock.SleepUntil(next, stop); next += 5min) Check();
//
// Sleeps return early, with false, when stop is requested, so that every timer task can be stopped.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace basekit {

class Clock {
 public:
  using Steady = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;

  virtual ~Clock() = default;

  // For intervals and deadlines: never jumps.
  virtual Steady::time_point Now() const = 0;
  // The date and time of day, for rules such as "at 22:00".
  virtual Wall::time_point WallNow() const = 0;

  // True once the time has come; false when stop was requested first.
  bool SleepUntil(Steady::time_point deadline, std::stop_token stop = {}) { return DoSleepUntil(deadline, stop); }
  bool SleepFor(Steady::duration duration, std::stop_token stop = {}) { return DoSleepUntil(Now() + duration, stop); }

 protected:
  virtual bool DoSleepUntil(Steady::time_point deadline, std::stop_token stop) = 0;
};

class RealClock final : public Clock {
 public:
  Steady::time_point Now() const override { return Steady::now(); }
  Wall::time_point WallNow() const override { return Wall::now(); }

 protected:
  bool DoSleepUntil(Steady::time_point deadline, std::stop_token stop) override;
};

// Time stands still until the test moves it. Starts at the given wall time.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Wall::time_point wall_start = {}) : wall_start_(wall_start) {}

  Steady::time_point Now() const override;
  Wall::time_point WallNow() const override;

  // Moves both times on and wakes every sleeper whose deadline has come. A woken task that sleeps
  // again to a deadline already passed returns at once, so periodic timers catch up in order.
  void Advance(Steady::duration by);
  // Moves the wall time alone, as when the system clock is set: the monotonic time stays.
  void JumpWall(Wall::duration by);

  // The tasks sleeping towards a deadline still to come.
  std::size_t Sleepers() const;
  // Waits until at least n tasks sleep towards a deadline still to come: a test calls it before
  // Advance, so that it moves time only once the code under test waits.
  void WaitForSleepers(std::size_t n) const;

 protected:
  bool DoSleepUntil(Steady::time_point deadline, std::stop_token stop) override;

 private:
  std::size_t SleepersLocked() const;

  Wall::time_point wall_start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  Steady::duration elapsed_{};
  std::vector<Steady::time_point> deadlines_;  // one per sleeping task
};

}  // namespace basekit
