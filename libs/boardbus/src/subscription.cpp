#include "boardbus/subscription.h"

namespace wirebus {

bool RelayHub::Offer(Unsolicited kind, std::span<const std::uint8_t> frame) {
  std::lock_guard lock(mutex_);
  bool taken = false;
  for (Entry& entry : entries_) {
    if (entry.kind == kind && entry.deliver(frame)) taken = true;
  }
  return taken;
}

void RelayHub::CloseAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (Entry& entry : entries_) entry.close();
  entries_.clear();
}

std::size_t RelayHub::Add(Unsolicited kind, Deliver deliver, std::function<void()> close) {
  std::lock_guard lock(mutex_);
  const std::size_t id = next_id_++;
  if (closed_) {
    close();
  } else {
    entries_.push_back({id, kind, std::move(deliver), std::move(close)});
  }
  return id;
}

void RelayHub::Remove(std::size_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

}  // namespace wirebus
