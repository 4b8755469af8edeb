#include "frame/web.h"
#include "webserve/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace serpiogate {
namespace {

using namespace std::chrono_literals;

// Waits, a bounded while, for `done` to hold.
template <class Condition>
bool Eventually(Condition done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

TEST(WorkerPoolTest, RunsAtMostItsThreadsQueuesAtMostItsQueueAndRefusesTheRest) {
  WorkerPool pool({.threads = 3, .queued = 2, .keep_idle = 1, .idle_time = 200ms});
  std::latch entered(3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran = 0;
  const auto blocking = [&] {
    entered.count_down();
    released.wait();
    ++ran;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.TrySubmit(blocking));
  entered.wait();
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_FALSE(pool.TrySubmit([&] { ran += 100; })) << "beyond the threads and the queue";
  pool.Submit([&] { ++ran; });  // work that must run waits past the queue's bound
  EXPECT_EQ(pool.Threads(), 3u);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return ran == 6; })) << ran;
  // Once idle, the workers end down to the one kept, and nothing else is left running.
  EXPECT_TRUE(Eventually([&] { return pool.Threads() == 1; })) << pool.Threads();
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_TRUE(Eventually([&] { return ran == 7; }));
}

TEST(WorkerPoolTest, StopDropsQueuedTasksAndRefusesNewOnes) {
  WorkerPool pool({.threads = 1, .queued = 4});
  std::latch entered(1);
  std::promise<void> release;
  std::atomic<int> ran = 0;
  ASSERT_TRUE(pool.TrySubmit([&, released = release.get_future()]() mutable {
    entered.count_down();
    released.wait();
  }));
  entered.wait();
  ASSERT_TRUE(pool.TrySubmit([&] { ++ran; }));
  std::thread stopper([&] { pool.Stop(); });
  // Stop waits for the running task; new tasks are refused from its start.
  EXPECT_TRUE(Eventually([&] { return !pool.TrySubmit([&] { ran += 100; }); }));
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(pool.Threads(), 0u);
}

}  // namespace
}  // namespace serpiogate
