#include "webserve/worker_pool.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace webserve {

WorkerPool::WorkerPool(WorkerLimits limits) : limits_(limits) {}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::TrySubmit(Task task) { return Place(task, limits_.queued); }

void WorkerPool::Submit(Task task) { (void)Place(task, std::numeric_limits<std::size_t>::max()); }

bool WorkerPool::Place(Task& task, std::size_t queue_limit) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->task = std::move(task);
    worker->assigned.store(true, std::memory_order_release);
    // A worker still watching sees the flag by itself: no wake-up.
    if (worker->sleeping) worker->wake.notify_one();
    return true;
  }
  if (workers_.size() < limits_.threads && StartWorker(task)) return true;
  // A task that must run waits even when no worker could be started: the next one to start takes it.
  const bool must_run = queue_limit == std::numeric_limits<std::size_t>::max();
  if (queue_.size() < queue_limit && (!workers_.empty() || must_run)) {
    queue_.push_back(std::move(task));
    return true;
  }
  return false;
}

bool WorkerPool::StartWorker(Task& task) {
  auto worker = std::make_unique<Worker>();
  worker->task = std::move(task);
  worker->assigned.store(true, std::memory_order_relaxed);
  Worker& self = *worker;
  try {
    worker->thread = std::thread([this, &self] { Work(self); });
  } catch (const std::system_error&) {
    // Out of threads or of address space: the caller queues the task or refuses it.
    task = std::move(worker->task);
    return false;
  }
  workers_.push_back(std::move(worker));
  return true;
}

void WorkerPool::Work(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (self.assigned.load(std::memory_order_relaxed)) {
      Task task = std::move(self.task);
      self.task = nullptr;
      self.assigned.store(false, std::memory_order_relaxed);
      lock.unlock();
      task();
      task = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      if (stopping_) return;
      if (!queue_.empty()) {
        self.task = std::move(queue_.front());
        queue_.pop_front();
        self.assigned.store(true, std::memory_order_relaxed);
        continue;
      }
      idle_.push_back(&self);
      if (limits_.watch_time.count() > 0 && watching_.fetch_add(1, std::memory_order_relaxed) == 0) {
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + limits_.watch_time;
        while (!self.assigned.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        watching_.fetch_sub(1, std::memory_order_relaxed);
        lock.lock();
      } else if (limits_.watch_time.count() > 0) {
        watching_.fetch_sub(1, std::memory_order_relaxed);
      }
      continue;
    }
    self.sleeping = true;
    const bool woke = self.wake.wait_for(lock, limits_.idle_time, [&] {
      return stopping_ || self.assigned.load(std::memory_order_relaxed);
    });
    self.sleeping = false;
    if (!woke && workers_.size() > limits_.keep_idle) {
      Retire(self, lock);
      return;
    }
  }
}

void WorkerPool::Retire(Worker& self, std::unique_lock<std::mutex>& lock) {
  std::erase(idle_, &self);
  auto mine = std::ranges::find_if(workers_, [&](const auto& worker) { return worker.get() == &self; });
  std::unique_ptr<Worker> previous = std::move(retired_);
  retired_ = std::move(*mine);
  workers_.erase(mine);
  lock.unlock();
  // The worker that ended before this one has returned from Work or is about to: join it, so that
  // at most one ended thread waits to be joined, by the next to end or by Stop.
  if (previous) previous->thread.join();
}

void WorkerPool::Stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& worker : workers_) worker->wake.notify_one();
  std::vector<std::unique_ptr<Worker>> all;
  all.swap(workers_);
  if (retired_) all.push_back(std::move(retired_));
  std::deque<Task> dropped;
  dropped.swap(queue_);
  idle_.clear();
  lock.unlock();
  for (auto& worker : all) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  all.clear();  // tasks handed over but not started go with their workers
  dropped.clear();
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace webserve
