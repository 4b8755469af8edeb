#pragma once
// The cloud's device shadow, as far as the cloud link sees it: an MQTT client of the broker under
// the shadow service's identity. It records each document a device publishes on
// "<prefix>/update", answers it on "<prefix>/update/accepted" with {"state":{"reported":...}}, and
// rejects a document over 8192 bytes on "<prefix>/update/rejected" instead. Tests publish the
// cloud's own messages through it: a desired document, a command's acknowledgement. It keeps the
// last entry each device reported under `state.reported.commands` for each command.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloudside/pki.h"

struct mosquitto;
struct mosquitto_message;

namespace cloudside {

struct ShadowDocument {
  std::string topic;
  std::string payload;
  std::chrono::steady_clock::time_point received;  // when the broker handed it over
};

class ShadowService {
 public:
  static constexpr std::size_t kDocumentLimit = 8192;

  // Connects to the broker on 127.0.0.1:`port` and subscribes to every device's update topic.
  ShadowService(const Pki& pki, int port);
  ~ShadowService();
  ShadowService(const ShadowService&) = delete;
  ShadowService& operator=(const ShadowService&) = delete;

  // True once subscribed; false after `patience`.
  bool WaitReady(std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

  // The documents received on "<prefix>/update", in order.
  std::vector<ShadowDocument> Documents() const;
  bool WaitForDocuments(std::size_t n, std::chrono::milliseconds patience = std::chrono::seconds(30)) const;

  // Publishes `payload` on "<prefix>/update/accepted" or "<prefix>/get", QoS 0.
  void PublishAccepted(const std::string& prefix, const std::string& payload);
  void PublishGet(const std::string& prefix, const std::string& payload);
  void Publish(const std::string& topic, const std::string& payload);
  // {"state":{"desired":<desired>}} on "<prefix>/update/accepted", as the shadow tells the device
  // what the cloud changed; `desired` is JSON text.
  void PublishDesired(const std::string& prefix, const std::string& desired);
  // The cloud took note of the command's result: its desired entry becomes null.
  void AcknowledgeCommand(const std::string& prefix, const std::string& command);

  // The compact JSON of the last entry reported for `command` on "<prefix>/update" ("null" once
  // cleared), none before the first.
  std::optional<std::string> LastCommand(const std::string& prefix, const std::string& command) const;
  // Waits until that last entry is `entry`.
  bool WaitForCommand(const std::string& prefix, const std::string& command, const std::string& entry,
                      std::chrono::milliseconds patience = std::chrono::seconds(30)) const;

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  mosquitto* mosq_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool ready_ = false;
  std::vector<ShadowDocument> documents_;
  std::map<std::string, std::map<std::string, std::string>> commands_;  // prefix -> command -> last entry
};

}  // namespace cloudside
