#pragma once
// The threads on which the fake answers its calls. A handler of a test may block (waiting for
// another call, say), so no call may wait for a thread: a thread is added whenever every thread is
// busy, and threads are kept for reuse until Join. Their number is the most calls ever in hand.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fakegrpc::internal {

class Workers {
 public:
  Workers() = default;
  ~Workers();  // joins
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `task` on a worker; false (and `task` not run) once Join has begun.
  bool Submit(std::function<void()> task);
  // Runs every task already submitted to its end, then ends the threads.
  void Join();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  bool joining_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace fakegrpc::internal
