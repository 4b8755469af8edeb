/*
 * Plays the cloud side of device shadows as an MQTT client of the test broker. A network thread
 * owned by libmosquitto runs the callbacks: it subscribes on connecting, records every update a
 * device publishes and answers it with accepted or rejected. Test threads read those records or
 * wait for them through mutex_ and changed_, and publish messages of their own. WaitReady should
 * succeed before a test relies on updates being seen, since the constructor does not wait for the
 * connection.
 */
#include "cloudside/shadow_service.h"

#include <mosquitto.h>

#include <nlohmann/json.hpp>

namespace cloudside {

namespace {

constexpr std::string_view kUpdate = "/update";

}  // namespace

ShadowService::ShadowService(const Pki& pki, int port) {
  mosquitto_lib_init();
  // The object itself is passed as user data and comes back as `self` in the callbacks. The
  // session is a clean one, so the broker keeps no subscription across connections.
  mosq_ = mosquitto_new("shadow-service", true, this);
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);  // as a cloud's service answers: at once
  mosquitto_tls_set(mosq_, pki.ca.c_str(), nullptr, pki.shadow.certificate.c_str(), pki.shadow.key.c_str(), nullptr);
  // The callbacks are in place before the loop thread starts, so the first connection cannot pass
  // unnoticed.
  mosquitto_connect_callback_set(mosq_, &ShadowService::OnConnect);
  mosquitto_subscribe_callback_set(mosq_, &ShadowService::OnSubscribe);
  mosquitto_message_callback_set(mosq_, &ShadowService::OnMessage);
  // The delay stays at one second without backoff, so the service soon rejoins a broker that was
  // restarted.
  mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
  mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
  mosquitto_loop_start(mosq_);
}

ShadowService::~ShadowService() {
  // The order matters: disconnecting lets the loop thread end, the unforced stop joins it, and
  // only then can the client that the thread uses be destroyed.
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

void ShadowService::OnConnect(mosquitto* mosq, void*, int code) {
  // Subscribing here rather than once in the constructor renews the subscription after each
  // reconnect.
  if (code == 0) mosquitto_subscribe(mosq, nullptr, "devices/+/shadow/update", 0);
}

void ShadowService::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
  auto* service = static_cast<ShadowService*>(self);
  {
    std::lock_guard lock(service->mutex_);
    service->ready_ = true;
  }
  service->changed_.notify_all();
}

void ShadowService::OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message) {
  auto* service = static_cast<ShadowService*>(self);
  const std::string topic = message->topic;
  const std::string payload = message->payloadlen > 0
                                  ? std::string(static_cast<const char*>(message->payload),
                                                static_cast<std::size_t>(message->payloadlen))
                                  : std::string();
  // The subscription only matches topics that end in "/update", so the subtraction cannot go below
  // zero: devices/device-7/shadow/update gives devices/device-7/shadow.
  const std::string prefix = topic.substr(0, topic.size() - kUpdate.size());
  // With exceptions turned off, a malformed payload gives a discarded value that is not an object,
  // so `reported` stays null. The contains checks are needed because operator[] on a const
  // document must not be given a missing key.
  const auto document = nlohmann::json::parse(payload, nullptr, false);
  const nlohmann::json* reported = nullptr;
  if (document.is_object() && document.contains("state") && document["state"].is_object() &&
      document["state"].contains("reported")) {
    reported = &document["state"]["reported"];
  }
  {
    std::lock_guard lock(service->mutex_);
    // Each update is recorded, also one that is malformed or over the limit; the commands below
    // are taken only from updates within the limit.
    service->documents_.push_back({topic, payload, std::chrono::steady_clock::now()});
    if (payload.size() <= kDocumentLimit && reported && reported->is_object() && reported->contains("commands") &&
        (*reported)["commands"].is_object()) {
      for (const auto& [name, entry] : (*reported)["commands"].items()) service->commands_[prefix][name] = entry.dump();
    }
  }
  service->changed_.notify_all();
  if (payload.size() > kDocumentLimit) {
    const std::string rejected = R"({"code":413,"message":"Payload too large"})";
    mosquitto_publish(mosq, nullptr, (prefix + "/update/rejected").c_str(), static_cast<int>(rejected.size()),
                      rejected.data(), 0, false);
    return;
  }
  // An update without a reported part is echoed as {"state":{"reported":{}}}.
  const nlohmann::json echoed = reported ? *reported : nlohmann::json::object();
  const std::string accepted = nlohmann::json{{"state", {{"reported", echoed}}}}.dump();
  mosquitto_publish(mosq, nullptr, (prefix + "/update/accepted").c_str(), static_cast<int>(accepted.size()),
                    accepted.data(), 0, false);
}

bool ShadowService::WaitReady(std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [this] { return ready_; });
}

std::vector<ShadowDocument> ShadowService::Documents() const {
  std::lock_guard lock(mutex_);
  return documents_;
}

// Counts all documents since construction, not those that arrive after the call.
bool ShadowService::WaitForDocuments(std::size_t n, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return documents_.size() >= n; });
}

void ShadowService::Publish(const std::string& topic, const std::string& payload) {
  mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false);
}

void ShadowService::PublishAccepted(const std::string& prefix, const std::string& payload) {
  Publish(prefix + "/update/accepted", payload);
}

// `desired` is spliced in as text, so it must already be valid JSON.
void ShadowService::PublishDesired(const std::string& prefix, const std::string& desired) {
  PublishAccepted(prefix, R"({"state":{"desired":)" + desired + "}}");
}

// For a command "reboot" this publishes {"state":{"desired":{"commands":{"reboot":null}}}}.
void ShadowService::AcknowledgeCommand(const std::string& prefix, const std::string& command) {
  PublishDesired(prefix, nlohmann::json{{"commands", {{command, nullptr}}}}.dump());
}

std::optional<std::string> ShadowService::LastCommand(const std::string& prefix, const std::string& command) const {
  std::lock_guard lock(mutex_);
  auto device = commands_.find(prefix);
  if (device == commands_.end()) return std::nullopt;
  auto found = device->second.find(command);
  if (found == device->second.end()) return std::nullopt;
  return found->second;
}

// The comparison is on text, so `entry` must look like dump() output: no spaces and keys in sorted
// order, {"a":2,"b":1}. Only the latest entry per command is kept, so one that is quickly replaced
// can be missed.
bool ShadowService::WaitForCommand(const std::string& prefix, const std::string& command, const std::string& entry,
                                   std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] {
    auto device = commands_.find(prefix);
    if (device == commands_.end()) return false;
    auto found = device->second.find(command);
    return found != device->second.end() && found->second == entry;
  });
}

void ShadowService::PublishGet(const std::string& prefix, const std::string& payload) { Publish(prefix + "/get", payload); }

}  // namespace cloudside
