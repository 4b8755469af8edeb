#pragma once
// The workers that run request handlers, off the I/O threads. A handler may block for minutes (a
// gRPC call that calibrates, a preset being applied), so the pool never makes a task wait for a
// busy worker: when no worker is idle it starts another. Workers left idle for a while end, down
// to a few kept warm, so that a burst does not leave threads behind.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace serpiogate {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit WorkerPool(std::size_t keep_idle = 4, std::chrono::milliseconds idle_time = std::chrono::seconds(30));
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
  void Work();
  void JoinFinished(std::unique_lock<std::mutex>& lock);

  const std::size_t keep_idle_;
  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> finished_;  // workers that ended for idleness, to be joined
};

}  // namespace serpiogate
