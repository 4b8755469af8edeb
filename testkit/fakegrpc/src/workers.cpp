#include "workers.h"

#include <utility>

namespace fakegrpc::internal {

Workers::~Workers() { Join(); }

bool Workers::Submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (joining_) return false;
  tasks_.push_back(std::move(task));
  // An idle thread may already be promised to an earlier task that it has not taken yet.
  if (tasks_.size() > idle_) {
    threads_.emplace_back([this] { Loop(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

void Workers::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

void Workers::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (joining_) return;
      ++idle_;
      wake_.wait(lock, [this] { return !tasks_.empty() || joining_; });
      --idle_;
      continue;
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever the task holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace fakegrpc::internal
