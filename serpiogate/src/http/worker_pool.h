#pragma once
// The workers that run request handlers, off the I/O threads. A handler may block for minutes (a
// gRPC call that calibrates, a preset being applied), so the pool never makes a task wait for a
// busy worker: when no worker is idle it starts another. Workers left idle for a while end, down
// to a few kept warm, so that a burst does not leave threads behind.
//
// A task goes to the worker that became idle last, whose stack and caches are still warm. That
// worker watches for its next task for a short while (yielding the processor meanwhile) before it
// sleeps, so that a steady stream of requests is handed over without waking a sleeping thread:
// a wake-up costs tens of microseconds on a busy machine, twice per request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace serpiogate {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit WorkerPool(std::size_t keep_idle = 4, std::chrono::milliseconds idle_time = std::chrono::seconds(30),
                      std::chrono::microseconds watch_time = std::chrono::microseconds(100));
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the task on an idle worker, or on a new one. After Stop the task is dropped.
  void Submit(Task task);

  // Drops the tasks not yet started and waits for the running ones to end.
  void Stop();

  // Workers alive now, busy or idle.
  std::size_t Threads() const;

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
    Task task;                        // handed over under the pool's lock
    std::atomic<bool> assigned{false};  // a task waits in `task`
    bool sleeping = false;            // waits on `wake` (under the pool's lock)
  };

  void Work(Worker& self);
  void JoinFinished(std::unique_lock<std::mutex>& lock);

  const std::size_t keep_idle_;
  const std::chrono::milliseconds idle_time_;
  const std::chrono::microseconds watch_time_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;   // alive, busy or idle
  std::vector<Worker*> idle_;                      // the last to become idle at the back
  std::vector<std::unique_ptr<Worker>> finished_;  // ended for idleness, to be joined
  std::atomic<int> watching_{0};                   // workers watching for a task now: one at most
};

}  // namespace serpiogate
