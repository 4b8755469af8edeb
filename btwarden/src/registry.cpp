/*
 * Keeps the open notification streams in a map under one mutex and hands each notice to them in
 * turn. Broadcast works on a copy of the client list, so the mutex is free while it waits for a
 * slow stream, and Register and Remove can run meanwhile.
 */
#include "src/registry.h"

#include <vector>

namespace btwarden {

std::shared_ptr<Registry::Client> Registry::Register(std::function<void()> end_call) {
  auto client = std::make_shared<Client>();
  client->end_call = std::move(end_call);
  std::lock_guard lock(mutex_);
  client->id = ++next_id_;
  clients_[client->id] = client;
  return client;
}

void Registry::Remove(int id) {
  std::shared_ptr<Client> client;
  {
    std::lock_guard lock(mutex_);
    auto found = clients_.find(id);
    if (found == clients_.end()) return;
    // The local pointer keeps the client alive past the erase, so its queue can be closed after
    // the mutex is released.
    client = std::move(found->second);
    clients_.erase(found);
  }
  client->queue.Close();
}

void Registry::Broadcast(const Notice& notice) {
  std::vector<std::shared_ptr<Client>> snapshot;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, client] : clients_) snapshot.push_back(client);
  }
  for (const auto& client : snapshot) {
    if (client->queue.SendFor(notice, limit_)) continue;
    if (client->queue.Closed()) continue;  // the stream ended meanwhile
    log_.Error("notification stream with ID=%d took no notification for %d s, closing it",
               client->id, std::chrono::duration_cast<std::chrono::seconds>(limit_).count());
    // Closing the queue ends a stream that waits for a notice; end_call then frees one that is
    // stuck in a write.
    Remove(client->id);
    if (client->end_call) client->end_call();
  }
}

std::size_t Registry::Size() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace btwarden
