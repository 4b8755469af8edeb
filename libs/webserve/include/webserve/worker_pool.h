#pragma once
// The workers that run request handlers, off the I/O threads. A handler may block for minutes (a
// gRPC call that calibrates, a preset being applied), so a task never waits behind a busy worker
// while the pool may still grow: when no worker is idle it starts another, up to a bound. Beyond
// the bound tasks wait in a queue of their own bound; beyond both a request is refused at once, so
// that a flood of requests costs a fixed number of threads. Workers left idle for a while end, down
// to a few kept warm, and a worker that ends joins the one that ended before it: a burst leaves
// neither threads nor their stacks behind.
//
// A task goes to the worker that became idle last, whose stack and caches are still warm. That
// worker watches for its next task for a short while (yielding the processor meanwhile) before it
// sleeps, so that a steady stream of requests is handed over without waking a sleeping thread:
// a wake-up costs tens of microseconds on a busy machine, twice per request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace webserve {

struct WorkerLimits {
  std::size_t threads = 64;  // workers at most, busy or idle
  std::size_t queued = 4096;  // tasks waiting for a worker at most, once every worker is busy
  std::size_t keep_idle = 4;
  std::chrono::milliseconds idle_time = std::chrono::seconds(2);
  std::chrono::microseconds watch_time = std::chrono::microseconds(100);
};

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit WorkerPool(WorkerLimits limits = {});
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the task on an idle worker or a new one, or queues it while every worker is busy. False,
  // and the task is dropped, when the queue is full too, when no thread can be started and none
  // runs, or after Stop.
  bool TrySubmit(Task task);

  // As TrySubmit, past the queue's bound: for the work of connections already admitted (the end of
  // a websocket's pump), which must run. After Stop the task is dropped.
  void Submit(Task task);

  // Drops the tasks not yet started and waits for the running ones to end.
  void Stop();

  // Workers alive now, busy or idle.
  std::size_t Threads() const;

 private:
  struct Worker {
    std::thread thread;
    std::condition_variable wake;
    Task task;                          // handed over under the pool's lock
    std::atomic<bool> assigned{false};  // a task waits in `task`
    bool sleeping = false;              // waits on `wake` (under the pool's lock)
  };

  bool Place(Task& task, std::size_t queue_limit);
  bool StartWorker(Task& task);
  void Work(Worker& self);
  void Retire(Worker& self, std::unique_lock<std::mutex>& lock);

  const WorkerLimits limits_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;  // alive, busy or idle
  std::vector<Worker*> idle_;                     // the last to become idle at the back
  std::deque<Task> queue_;                        // waiting for a worker
  std::unique_ptr<Worker> retired_;               // the last worker that ended, for the next to join
  std::atomic<int> watching_{0};                  // workers watching for a task now: one at most
};

}  // namespace webserve
