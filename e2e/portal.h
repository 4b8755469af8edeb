#pragma once
// The cloud portal as the device meets it: an MQTT client of the stack's broker with the shadow
// service's identity, which reads the device's state reports and publishes what the cloud asks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace e2e {

class Portal {
 public:
  // Connects over TLS to the broker at 127.0.0.1:port with the PKI files of the cloud's stand-in.
  Portal(const std::string& pki_folder, int port);
  ~Portal();
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // Subscribes and waits for the broker's acknowledgement.
  bool Subscribe(const std::string& topic, std::chrono::milliseconds limit = std::chrono::seconds(10));
  bool Publish(const std::string& topic, const std::string& payload);
  // Waits until a payload received on a subscribed topic satisfies `match`; false after `limit`.
  bool WaitFor(const std::function<bool(const std::string&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  const std::string& error() const { return error_; }

 private:
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*);

  mosquitto* client_ = nullptr;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> payloads_;
  int subscriptions_ = 0;
};

}  // namespace e2e
