/*
 * Tests sleeping on two clocks: ManualClock, whose time moves when the test calls Advance, and
 * RealClock. With the manual clock a thread sleeps while the test waits for it to be asleep, then
 * moves time on.
 */
#include "basekit/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(BasekitClock, ManualClockWakesSleepersWhenTheirTimeComes) {
  const auto wall_start = basekit::Clock::Wall::time_point{} + 1000h;
  basekit::ManualClock clock(wall_start);
  const auto start = clock.Now();
  std::atomic<bool> woke{false};
  std::jthread sleeper([&] {
    EXPECT_TRUE(clock.SleepFor(10min));
    woke = true;
  });
  // Advancing before the thread sleeps would let it compute its deadline from the later time, and
  // the counts below would no longer hold.
  clock.WaitForSleepers(1);
  clock.Advance(9min);
  EXPECT_EQ(clock.Sleepers(), 1u);  // still before its deadline
  EXPECT_FALSE(woke);
  clock.Advance(1min);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.Now() - start, 10min);
  EXPECT_EQ(clock.WallNow() - wall_start, 10min);
  EXPECT_TRUE(clock.SleepUntil(start));  // a deadline already passed returns at once
}

TEST(BasekitClock, PeriodicTimerRunsAnHourInSimulatedMinutes) {
  basekit::ManualClock clock;
  std::atomic<int> ticks{0};
  std::jthread timer([&](std::stop_token stop) {
    // The next deadline is built from the last one, not from Now, so a late wake-up skips no tick.
    for (auto next = clock.Now() + 5min; clock.SleepUntil(next, stop); next += 5min) ++ticks;
  });
  for (int minute = 0; minute < 60; ++minute) {
    clock.WaitForSleepers(1);
    clock.Advance(1min);
  }
  // Once the timer sleeps again it has counted its last tick: 60 / 5 = 12.
  clock.WaitForSleepers(1);
  EXPECT_EQ(ticks, 12);
  clock.Advance(20min);  // one jump over four periods still counts each of them
  // Minutes 65, 70, 75 and 80 fall due in the jump, giving 12 + 4 = 16.
  clock.WaitForSleepers(1);
  EXPECT_EQ(ticks, 16);
  timer.request_stop();
}

TEST(BasekitClock, StopEndsASleepEarly) {
  basekit::ManualClock manual;
  basekit::RealClock real;
  for (basekit::Clock* clock : {static_cast<basekit::Clock*>(&manual), static_cast<basekit::Clock*>(&real)}) {
    std::atomic<bool> result{true};
    const auto start = std::chrono::steady_clock::now();
    std::jthread sleeper([&](std::stop_token stop) { result = clock->SleepFor(1h, stop); });
    std::this_thread::sleep_for(5ms);
    sleeper.request_stop();
    sleeper.join();
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

TEST(BasekitClock, RealClockSleepsForReal) {
  basekit::RealClock clock;
  const auto start = clock.Now();
  EXPECT_TRUE(clock.SleepFor(5ms));
  EXPECT_GE(clock.Now() - start, 5ms);
  EXPECT_LT(std::chrono::abs(clock.WallNow() - std::chrono::system_clock::now()), 1s);
}

}  // namespace
