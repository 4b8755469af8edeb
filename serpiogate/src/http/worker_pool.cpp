#include "http/worker_pool.h"

namespace serpiogate {

WorkerPool::WorkerPool(std::size_t keep_idle, std::chrono::milliseconds idle_time)
    : keep_idle_(keep_idle), idle_time_(idle_time) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  // Each task not yet taken needs an idle worker of its own; start one when there is none.
  if (tasks_.size() > idle_) {
    std::thread worker([this] { Work(); });
    const auto id = worker.get_id();
    threads_.emplace(id, std::move(worker));
  } else {
    ready_.notify_one();
  }
  JoinFinished(lock);
}

void WorkerPool::JoinFinished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::thread> done;
  done.swap(finished_);
  lock.unlock();
  for (auto& thread : done) thread.join();
  lock.lock();
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    ++idle_;
    const bool woke = ready_.wait_for(lock, idle_time_, [&] { return stopping_ || tasks_.size() >= 1; });
    --idle_;
    if (!woke && tasks_.empty() && threads_.size() > keep_idle_) {
      // Retire: hand our own thread object over to be joined by the next Submit or by Stop.
      auto self = threads_.find(std::this_thread::get_id());
      finished_.push_back(std::move(self->second));
      threads_.erase(self);
      return;
    }
  }
}

void WorkerPool::Stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  std::deque<Task> dropped;
  dropped.swap(tasks_);
  ready_.notify_all();
  std::vector<std::thread> all;
  for (auto& [id, thread] : threads_) all.push_back(std::move(thread));
  threads_.clear();
  for (auto& thread : finished_) all.push_back(std::move(thread));
  finished_.clear();
  lock.unlock();
  dropped.clear();
  for (auto& thread : all) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace serpiogate
