/*
 * Each call updates the state under one mutex and returns the step for the caller to perform, so
 * at most one write is in flight and a finish is handed out once.
 */
#include "src/delivery.h"

namespace confhub {

DeliveryQueue::Step DeliveryQueue::Push(Item item) {
  std::lock_guard lock(mutex_);
  if (ending_) return {};
  if (writing_) {
    if (waiting_.size() >= limit_) {
      // The write in flight still uses current_, so it stays; its WriteDone then returns kFinish.
      ending_ = true;
      waiting_.clear();
      return {Step::kOverflow};
    }
    waiting_.push_back(std::move(item));
    return {};
  }
  current_ = std::move(item);
  writing_ = true;
  return {Step::kWrite, current_.get()};
}

DeliveryQueue::Step DeliveryQueue::WriteDone(bool ok) {
  std::lock_guard lock(mutex_);
  writing_ = false;
  current_.reset();
  if (finished_) return {};
  if (!ok || ending_) {
    // A write that fails after the end began is no new failure: it gives kFinish.
    const bool failed = !ending_;
    ending_ = true;
    finished_ = true;
    waiting_.clear();
    return {failed ? Step::kSendFailed : Step::kFinish};
  }
  if (waiting_.empty()) return {};
  current_ = std::move(waiting_.front());
  waiting_.pop_front();
  writing_ = true;
  // With two waiting, the first goes out with more true, the second with false.
  return {Step::kWrite, current_.get(), !waiting_.empty()};
}

DeliveryQueue::Step DeliveryQueue::End(bool* newly_ended) {
  std::lock_guard lock(mutex_);
  if (newly_ended != nullptr) *newly_ended = !ending_;
  ending_ = true;
  waiting_.clear();
  if (writing_ || finished_) return {};
  finished_ = true;
  return {Step::kFinish};
}

std::size_t DeliveryQueue::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace confhub
