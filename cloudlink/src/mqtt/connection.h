#pragma once
// One MQTT session over TLS with the cloud's broker, on libmosquitto, with our own connection loop
// on the program's clock: the first connection is tried every 5 s; after a loss the waits double
// from 1 s up to 10 min, and start again at 1 s after a connection. The library's callbacks only
// hand events to the session task, which runs the handlers one at a time in arrival order, so that
// a handler may wait on the library (subscribe, publish) without blocking its network thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/error.h"

struct mosquitto;
struct mosquitto_message;
typedef struct ssl_ctx_st SSL_CTX;

namespace basekit {
class Clock;
class Logger;
}  // namespace basekit

namespace cloudlink {

struct MqttEndpoint {
  std::string host;
  std::int64_t port = 0;
  std::string client_id;
  std::string certificate_pem;  // the device's, from the bootstrap; in memory only
  std::string key_pem;
  std::string trust_anchors;  // PEM file the broker's certificate must chain to
};

// What the session task is handed, in arrival order.
struct MqttHandlers {
  std::function<void()> on_connected = {};
  std::function<void(const std::string& cause)> on_lost = {};
  std::function<void(const std::string& topic, const std::string& payload)> on_message = {};
  // Each connection attempt, before it is made.
  std::function<void()> on_attempt = {};
};

class MqttConnection {
 public:
  static constexpr std::size_t kQueuedMessages = 64;
  static constexpr std::chrono::seconds kKeepAlive{30};
  static constexpr std::chrono::seconds kConnectTimeout{30};
  static constexpr std::chrono::seconds kFirstRetry{5};
  static constexpr std::chrono::seconds kMaxBackoff{600};
  static constexpr std::chrono::seconds kWriteTimeout{5};

  // Fails when the device's certificate and key are no pair, or the trust anchors cannot be read.
  static basekit::Result<std::unique_ptr<MqttConnection>> Make(MqttEndpoint endpoint, MqttHandlers handlers,
                                                               basekit::Logger& log, basekit::Clock& clock);
  ~MqttConnection();  // Stop()
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // Starts the connection loop once; returns the first attempt's error when it comes within
  // `patience`, else nothing (connected, or still trying).
  basekit::Result<void> Connect(std::chrono::milliseconds patience = std::chrono::seconds(5));

  // QoS 0, not retained. Waits until the library has written it, at most kWriteTimeout. Fails when
  // unconnected or not written in time: the message is then lost.
  basekit::Result<void> Publish(const std::string& topic, const std::string& payload);
  // QoS 0; waits for the broker's acknowledgement, at most kWriteTimeout.
  basekit::Result<void> Subscribe(const std::string& topic);

  bool IsConnected() const { return connected_.load(); }

  // Disconnects (250 ms for the disconnect to leave), stops the loop and the session task.
  void Stop();

 private:
  struct Event {
    enum class Kind { kConnected, kLost, kMessage } kind;
    std::string topic;    // kMessage
    std::string payload;  // kMessage; the cause for kLost
  };

  MqttConnection(MqttEndpoint endpoint, MqttHandlers handlers, basekit::Logger& log, basekit::Clock& clock);

  void ConnectionLoop(std::stop_token stop);
  // One attempt and, once connected, the session until it is lost; the error of a failed attempt.
  basekit::Result<void> RunOnce(std::stop_token stop, bool& was_connected);
  void SessionLoop(std::stop_token stop);
  void Push(Event event);
  void ReportFirstAttempt(const basekit::Result<void>& outcome);
  basekit::Result<void> WaitAcknowledged(int mid, const char* what);

  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

  const MqttEndpoint endpoint_;
  const MqttHandlers handlers_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  SSL_CTX* tls_ = nullptr;
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> connected_{false};

  // The state of the attempt under way, written by the library's callbacks on the loop's thread.
  enum class Attempt { kPending, kAccepted, kRefused } attempt_ = Attempt::kPending;
  int refusal_ = 0;
  std::string lost_cause_;

  std::mutex first_mutex_;
  std::condition_variable first_done_;
  bool first_reported_ = false;
  basekit::Result<void> first_outcome_;

  std::mutex acks_mutex_;
  std::condition_variable acked_;
  std::set<int> acked_ids_;
  std::set<int> abandoned_ids_;

  std::mutex events_mutex_;
  std::condition_variable_any events_ready_;
  std::deque<Event> events_;
  std::size_t queued_messages_ = 0;

  std::once_flag started_;
  std::jthread session_task_;
  std::jthread loop_task_;
};

}  // namespace cloudlink
