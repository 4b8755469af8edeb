#include "mqtt/connection.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "basekit/clock.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "tls/key_pair.h"

namespace cloudlink {

namespace {

using namespace std::chrono_literals;

void LibraryInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// True when the connection under way to the broker has failed at the TCP level. The library's
// asynchronous connect does not tell: a refused connection leaves its loop waiting for ever.
bool TcpConnectFailed(int fd) {
  if (fd < 0) return true;
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 || errno != ENOTCONN) return false;
  pollfd state{fd, POLLOUT, 0};
  return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP)) != 0;
}

std::string LibraryError(int code) {
  if (code == MOSQ_ERR_ERRNO) return basekit::ErrnoText(errno);
  return mosquitto_strerror(code);
}

// The device's identity from memory, the trust anchors, peer verification and the broker's name
// (a DNS name, or an address checked against the certificate's IP entries). The library takes the
// context as it is.
basekit::Result<SSL_CTX*> DeviceTlsContext(const MqttEndpoint& endpoint) {
  auto pair = ParseKeyPair(endpoint.certificate_pem, endpoint.key_pem);
  if (!pair) return basekit::Fail(pair.error());
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return basekit::Fail(TakeTlsError("cannot make a TLS context"));
  auto fail = [context](std::string_view what) {
    SSL_CTX_free(context);
    return basekit::Fail(TakeTlsError(what));
  };
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(context, pair->certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, pair->key.get()) != 1) {
    return fail("cannot use the device's certificate");
  }
  if (SSL_CTX_load_verify_locations(context, endpoint.trust_anchors.c_str(), nullptr) != 1) {
    return fail("cannot use the trust anchors " + endpoint.trust_anchors);
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
  const bool address = X509_VERIFY_PARAM_set1_ip_asc(check, endpoint.host.c_str()) == 1;
  if (!address) {
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(check, endpoint.host.c_str(), endpoint.host.size()) != 1) {
      return fail("cannot check the broker's name " + endpoint.host);
    }
  }
  ERR_clear_error();
  return context;
}

}  // namespace

MqttConnection::MqttConnection(MqttEndpoint endpoint, MqttHandlers handlers, basekit::Logger& log,
                               basekit::Clock& clock)
    : endpoint_(std::move(endpoint)), handlers_(std::move(handlers)), log_(log), clock_(clock) {}

basekit::Result<std::unique_ptr<MqttConnection>> MqttConnection::Make(MqttEndpoint endpoint, MqttHandlers handlers,
                                                                      basekit::Logger& log, basekit::Clock& clock) {
  LibraryInitOnce();
  auto tls = DeviceTlsContext(endpoint);
  if (!tls) return basekit::Fail(tls.error());
  std::unique_ptr<MqttConnection> connection(
      new MqttConnection(std::move(endpoint), std::move(handlers), log, clock));
  connection->tls_ = *tls;
  mosquitto* mosq = mosquitto_new(connection->endpoint_.client_id.c_str(), true, connection.get());
  if (!mosq) return basekit::Fail("cannot make an MQTT client");
  connection->mosq_ = mosq;
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Our context as it is: the library's own additions to a context it did not make need a TLS
  // set-up of its own that it only does for contexts it makes, and fail every handshake without.
  mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
  mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, connection->tls_);
  mosquitto_threaded_set(mosq, true);  // publishes come from other threads than the loop's
  mosquitto_connect_callback_set(mosq, &MqttConnection::OnConnect);
  mosquitto_disconnect_callback_set(mosq, &MqttConnection::OnDisconnect);
  mosquitto_publish_callback_set(mosq, &MqttConnection::OnPublish);
  mosquitto_subscribe_callback_set(mosq, &MqttConnection::OnSubscribe);
  mosquitto_message_callback_set(mosq, &MqttConnection::OnMessage);
  return connection;
}

MqttConnection::~MqttConnection() {
  Stop();
  if (mosq_) mosquitto_destroy(mosq_);
  if (tls_) SSL_CTX_free(tls_);
}

basekit::Result<void> MqttConnection::Connect(std::chrono::milliseconds patience) {
  std::call_once(started_, [this] {
    session_task_ = std::jthread([this](std::stop_token stop) { SessionLoop(stop); });
    loop_task_ = std::jthread([this](std::stop_token stop) { ConnectionLoop(stop); });
  });
  std::unique_lock lock(first_mutex_);
  if (!first_done_.wait_for(lock, patience, [this] { return first_reported_; })) return {};
  return first_outcome_;
}

void MqttConnection::Stop() {
  if (loop_task_.joinable()) {
    loop_task_.request_stop();
    loop_task_.join();
  }
  if (session_task_.joinable()) {
    session_task_.request_stop();
    events_ready_.notify_all();
    session_task_.join();
  }
}

void MqttConnection::ReportFirstAttempt(const basekit::Result<void>& outcome) {
  {
    std::lock_guard lock(first_mutex_);
    if (first_reported_) return;
    first_reported_ = true;
    first_outcome_ = outcome;
  }
  first_done_.notify_all();
}

void MqttConnection::ConnectionLoop(std::stop_token stop) {
  bool ever_connected = false;
  std::chrono::seconds wait = kFirstRetry;
  while (!stop.stop_requested()) {
    bool was_connected = false;
    auto outcome = RunOnce(stop, was_connected);
    if (stop.stop_requested()) break;
    if (!outcome) {
      ReportFirstAttempt(outcome);
      log_.Debug("Cannot connect to broker %s:%d : %+v", endpoint_.host, endpoint_.port, outcome.error());
    }
    if (was_connected) {
      ever_connected = true;
      wait = 1s;
    } else if (ever_connected) {
      wait = std::min(wait * 2, std::chrono::seconds(kMaxBackoff));
    } else {
      wait = kFirstRetry;
    }
    if (!clock_.SleepFor(wait, stop)) break;
  }
}

basekit::Result<void> MqttConnection::RunOnce(std::stop_token stop, bool& was_connected) {
  attempt_ = Attempt::kPending;
  if (handlers_.on_attempt) handlers_.on_attempt();
  const int keep_alive = static_cast<int>(kKeepAlive.count());
  if (int code = mosquitto_connect_async(mosq_, endpoint_.host.c_str(), static_cast<int>(endpoint_.port), keep_alive);
      code != MOSQ_ERR_SUCCESS) {
    return basekit::Fail(LibraryError(code));
  }
  const auto began = clock_.Now();
  while (!stop.stop_requested()) {
    const int code = mosquitto_loop(mosq_, 1000, 1);
    if (attempt_ == Attempt::kAccepted && !was_connected) {
      was_connected = true;
      connected_.store(true);
      ReportFirstAttempt({});
      Push({Event::Kind::kConnected, {}, {}});
    }
    if (attempt_ == Attempt::kRefused) {
      mosquitto_disconnect(mosq_);
      return basekit::Fail(mosquitto_connack_string(refusal_));
    }
    if (code != MOSQ_ERR_SUCCESS) {
      const std::string cause = LibraryError(code);
      if (!was_connected) return basekit::Fail(cause);
      connected_.store(false);
      Push({Event::Kind::kLost, {}, cause});
      return {};
    }
    if (!was_connected && TcpConnectFailed(mosquitto_socket(mosq_))) {
      mosquitto_disconnect(mosq_);
      return basekit::Fail(basekit::ErrnoText(ECONNREFUSED));
    }
    if (!was_connected && clock_.Now() - began >= kConnectTimeout) {
      mosquitto_disconnect(mosq_);
      return basekit::Fail("connection timed out");
    }
  }
  if (was_connected) {
    // Leaves 250 ms for the disconnect to go out.
    mosquitto_disconnect(mosq_);
    mosquitto_loop(mosq_, 250, 1);
    connected_.store(false);
  }
  return {};
}

void MqttConnection::Push(Event event) {
  {
    std::lock_guard lock(events_mutex_);
    if (event.kind == Event::Kind::kMessage) {
      if (queued_messages_ >= kQueuedMessages) {
        log_.Error("Cannot handle message on topic %s : %d messages are waiting, the message is dropped", event.topic,
                   queued_messages_);
        return;
      }
      ++queued_messages_;
    }
    events_.push_back(std::move(event));
  }
  events_ready_.notify_one();
}

void MqttConnection::SessionLoop(std::stop_token stop) {
  while (true) {
    Event event;
    {
      std::unique_lock lock(events_mutex_);
      if (!events_ready_.wait(lock, stop, [this] { return !events_.empty(); })) return;
      event = std::move(events_.front());
      events_.pop_front();
      if (event.kind == Event::Kind::kMessage) --queued_messages_;
    }
    switch (event.kind) {
      case Event::Kind::kConnected:
        if (handlers_.on_connected) handlers_.on_connected();
        break;
      case Event::Kind::kLost:
        if (handlers_.on_lost) handlers_.on_lost(event.payload);
        break;
      case Event::Kind::kMessage:
        if (handlers_.on_message) handlers_.on_message(event.topic, event.payload);
        break;
    }
  }
}

basekit::Result<void> MqttConnection::WaitAcknowledged(int mid, const char* what) {
  std::unique_lock lock(acks_mutex_);
  if (acked_.wait_for(lock, kWriteTimeout, [&] { return acked_ids_.contains(mid); })) {
    acked_ids_.erase(mid);
    return {};
  }
  abandoned_ids_.insert(mid);
  return basekit::Fail(basekit::Format("%s not done within %d s", what, kWriteTimeout.count()));
}

basekit::Result<void> MqttConnection::Publish(const std::string& topic, const std::string& payload) {
  int mid = 0;
  const int code = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0,
                                     false);
  if (code != MOSQ_ERR_SUCCESS) return basekit::Fail(LibraryError(code));
  return WaitAcknowledged(mid, "publish");
}

basekit::Result<void> MqttConnection::Subscribe(const std::string& topic) {
  int mid = 0;
  const int code = mosquitto_subscribe(mosq_, &mid, topic.c_str(), 0);
  if (code != MOSQ_ERR_SUCCESS) return basekit::Fail(LibraryError(code));
  return WaitAcknowledged(mid, "subscribe");
}

void MqttConnection::OnConnect(mosquitto*, void* self, int code) {
  auto* connection = static_cast<MqttConnection*>(self);
  connection->refusal_ = code;
  connection->attempt_ = code == 0 ? Attempt::kAccepted : Attempt::kRefused;
}

void MqttConnection::OnDisconnect(mosquitto*, void*, int) {}

void MqttConnection::OnPublish(mosquitto*, void* self, int mid) {
  auto* connection = static_cast<MqttConnection*>(self);
  {
    std::lock_guard lock(connection->acks_mutex_);
    if (connection->abandoned_ids_.erase(mid) == 0) connection->acked_ids_.insert(mid);
  }
  connection->acked_.notify_all();
}

void MqttConnection::OnSubscribe(mosquitto* mosq, void* self, int mid, int, const int*) { OnPublish(mosq, self, mid); }

void MqttConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* connection = static_cast<MqttConnection*>(self);
  connection->Push({Event::Kind::kMessage, message->topic ? message->topic : "",
                    message->payloadlen > 0 ? std::string(static_cast<const char*>(message->payload),
                                                          static_cast<std::size_t>(message->payloadlen))
                                            : std::string()});
}

}  // namespace cloudlink
