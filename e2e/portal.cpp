/*
 * Runs an MQTT client on mosquitto's network thread, whose callbacks store payloads and count
 * acknowledgements under one mutex, while test threads wait on the shared condition variable. The
 * constructor reports failure through error() instead of throwing, so callers read that first.
 */
#include "portal.h"

#include <mosquitto.h>

namespace e2e {

Portal::Portal(const std::string& pki_folder, int port) {
  mosquitto_lib_init();
  client_ = mosquitto_new("family-portal", true, this);
  if (client_ == nullptr) {
    error_ = "mosquitto_new failed";
    return;
  }
  mosquitto_message_callback_set(client_, &Portal::OnMessage);
  mosquitto_subscribe_callback_set(client_, &Portal::OnSubscribe);
  const std::string ca = pki_folder + "/ca.crt", cert = pki_folder + "/shadow.crt", key = pki_folder + "/shadow.key";
  int rc = mosquitto_tls_set(client_, ca.c_str(), nullptr, cert.c_str(), key.c_str(), nullptr);
  // Each step runs only if the one before succeeded, so error_ holds the first failure and stays
  // empty once the network loop has started.
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_connect(client_, "127.0.0.1", port, 30);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(client_);
  if (rc != MOSQ_ERR_SUCCESS) error_ = mosquitto_strerror(rc);
}

Portal::~Portal() {
  if (client_ != nullptr) {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }
  mosquitto_lib_cleanup();
}

bool Portal::Subscribe(const std::string& topic, std::chrono::milliseconds limit) {
  int before = 0;
  {
    // The count is read before the request goes out, so an acknowledgement that arrives before the
    // wait begins still counts, say 1 against 0.
    std::lock_guard lock(mutex_);
    before = subscriptions_;
  }
  if (mosquitto_subscribe(client_, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return subscriptions_ > before; });
}

bool Portal::Publish(const std::string& topic, const std::string& payload) {
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                           false) == MOSQ_ERR_SUCCESS;
}

bool Portal::WaitFor(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit) {
  // Payloads are never removed, so one that arrived before the call matches at once. `match` runs
  // with mutex_ held and must not call WaitFor or Subscribe.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const auto& payload : payloads_)
      if (match(payload)) return true;
    return false;
  });
}

void Portal::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* portal = static_cast<Portal*>(self);
  std::lock_guard lock(portal->mutex_);
  // mosquitto frees the message after the callback, and a payload may hold NUL bytes, so it is
  // copied by its length.
  portal->payloads_.emplace_back(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
  portal->changed_.notify_all();
}

void Portal::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto* portal = static_cast<Portal*>(self);
  std::lock_guard lock(portal->mutex_);
  ++portal->subscriptions_;
  portal->changed_.notify_all();
}

}  // namespace e2e
