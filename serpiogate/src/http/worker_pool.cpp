#include "http/worker_pool.h"

#include <algorithm>

namespace serpiogate {

WorkerPool::WorkerPool(std::size_t keep_idle, std::chrono::milliseconds idle_time, std::chrono::microseconds watch_time)
    : keep_idle_(keep_idle), idle_time_(idle_time), watch_time_(watch_time) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->task = std::move(task);
    worker->assigned.store(true, std::memory_order_release);
    // A worker still watching sees the flag by itself: no wake-up.
    if (worker->sleeping) worker->wake.notify_one();
  } else {
    auto worker = std::make_unique<Worker>();
    worker->task = std::move(task);
    worker->assigned.store(true, std::memory_order_relaxed);
    Worker& self = *worker;
    worker->thread = std::thread([this, &self] { Work(self); });
    workers_.push_back(std::move(worker));
  }
  JoinFinished(lock);
}

void WorkerPool::JoinFinished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::unique_ptr<Worker>> done;
  done.swap(finished_);
  lock.unlock();
  for (auto& worker : done) worker->thread.join();
  done.clear();
  lock.lock();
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
      idle_.push_back(&self);
      if (watch_time_.count() > 0 && watching_.fetch_add(1, std::memory_order_relaxed) == 0) {
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + watch_time_;
        while (!self.assigned.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        watching_.fetch_sub(1, std::memory_order_relaxed);
        lock.lock();
      } else if (watch_time_.count() > 0) {
        watching_.fetch_sub(1, std::memory_order_relaxed);
      }
      continue;
    }
    self.sleeping = true;
    const bool woke = self.wake.wait_for(lock, idle_time_, [&] {
      return stopping_ || self.assigned.load(std::memory_order_relaxed);
    });
    self.sleeping = false;
    if (!woke && workers_.size() > keep_idle_) {
      // Retire: hand our own worker over to be joined by the next Submit or by Stop.
      std::erase(idle_, &self);
      auto mine = std::ranges::find_if(workers_, [&](const auto& worker) { return worker.get() == &self; });
      finished_.push_back(std::move(*mine));
      workers_.erase(mine);
      return;
    }
  }
}

void WorkerPool::Stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& worker : workers_) worker->wake.notify_one();
  std::vector<std::unique_ptr<Worker>> all;
  all.swap(workers_);
  for (auto& worker : finished_) all.push_back(std::move(worker));
  finished_.clear();
  idle_.clear();
  lock.unlock();
  for (auto& worker : all) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  all.clear();  // tasks handed over but not started go with their workers
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace serpiogate
