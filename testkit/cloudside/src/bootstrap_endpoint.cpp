/*
 * Answers HTTPS requests from a script, on one background thread that runs an asio context. Each
 * accepted connection becomes a coroutine that does the TLS handshake, reads one request, logs it,
 * takes the next scripted answer, waits out its delay and writes it. The test's threads change the
 * script and read the log while that thread serves, so the queue, the standing answer and the log
 * are touched under one mutex. The answers are built from the grant, which is fixed at
 * construction.
 */
#include "cloudside/bootstrap_endpoint.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <thread>

namespace cloudside {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

DeviceGrant GrantOf(const Pki& pki) {
  return DeviceGrant{
      .client_id = pki.device_id,
      .certificate = ReadPem(pki.device.certificate),
      .key = ReadPem(pki.device.key),
      .shadow_prefix = "devices/" + pki.device_id + "/shadow",
  };
}

namespace {

std::string Subject(SSL* ssl) {
  // This call hands us a reference of our own, hence the X509_free below.
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) return "";
  char text[512];
  X509_NAME_oneline(X509_get_subject_name(certificate), text, sizeof(text));
  X509_free(certificate);
  return text;
}

}  // namespace

struct BootstrapEndpoint::Server {
  Server(BootstrapEndpoint& owner, const CertifiedKey& identity, const std::string& trust, std::string_view host,
         int port)
      : owner(owner), tls(asio::ssl::context::tls_server), acceptor(io) {
    tls.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain_file(identity.certificate);
    tls.use_private_key_file(identity.key, asio::ssl::context::pem);
    tls.load_verify_file(trust);
    // With verify_peer alone, a client that sends no certificate would still complete the
    // handshake.
    tls.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    const tcp::endpoint at(asio::ip::make_address(std::string(host)), static_cast<std::uint16_t>(port));
    acceptor.open(at.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // A port already taken throws here, on the constructing thread and before the serving thread
    // exists, so the caller can catch it.
    acceptor.bind(at);
    acceptor.listen();
    // Spawned before run(): a context without work would return from run() at once.
    asio::co_spawn(io, Accept(), asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  ~Server() {
    // stop() abandons pending timers and reads, so join() does not wait for a long delay to pass.
    io.stop();
    thread.join();
  }

  asio::awaitable<void> Accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // A coroutine per connection, so a delayed answer does not hold up the next client.
      asio::co_spawn(io, Serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> Serve(tcp::socket socket) {
    try {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      const std::string subject = Subject(stream.native_handle());
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      // Logged before the delay, so WaitForRequests can return while the answer is still pending.
      owner.Record({std::string(request.target()), subject});
      const BootstrapAnswer answer = owner.Next();
      if (answer.delay.count() > 0) {
        asio::steady_timer timer(io, answer.delay);
        co_await timer.async_wait(asio::use_awaitable);
      }
      http::response<http::string_body> response(static_cast<http::status>(answer.status), request.version());
      response.set(http::field::content_type, "application/json");
      response.body() = answer.body;
      response.keep_alive(false);
      // Sets Content-Length from the body, so it must follow the assignment of the body.
      response.prepare_payload();
      co_await http::async_write(stream, response, asio::use_awaitable);
      boost::system::error_code ignored;
      stream.shutdown(ignored);
    } catch (const std::exception&) {
      // A client that refused our certificate, or went away: nothing to answer.
    }
  }

  BootstrapEndpoint& owner;
  asio::io_context io;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  std::thread thread;
};

BootstrapEndpoint::BootstrapEndpoint(const Pki& pki, DeviceGrant grant, ServerCertificate certificate,
                                     std::string_view host, int port)
    : grant_(std::move(grant)) {
  // Set before the server starts, since its thread may ask for an answer straight away.
  standing_ = SixKeys();
  server_ = std::make_unique<Server>(*this, ServerIdentity(pki, certificate), pki.ca, host, port);
}

// Joins the serving thread while the mutex, queue and log it uses still exist.
BootstrapEndpoint::~BootstrapEndpoint() { server_.reset(); }

int BootstrapEndpoint::Port() const { return server_->acceptor.local_endpoint().port(); }

std::string BootstrapEndpoint::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(Port()); }

// Leaves queued answers in place; they still go out first.
void BootstrapEndpoint::Answer(BootstrapAnswer answer) {
  std::lock_guard lock(mutex_);
  standing_ = std::move(answer);
}

void BootstrapEndpoint::AnswerOnce(BootstrapAnswer answer) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(answer));
}

// With one 500 queued and a standing 200, three requests get 500, 200, 200.
BootstrapAnswer BootstrapEndpoint::Next() {
  std::lock_guard lock(mutex_);
  if (queued_.empty()) return standing_;
  BootstrapAnswer next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

void BootstrapEndpoint::Record(BootstrapRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  arrived_.notify_all();
}

std::vector<BootstrapRequest> BootstrapEndpoint::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts from construction, as the log is never cleared: after one request, wait for 2 to see the
// next. Returns at once if they have already arrived.
bool BootstrapEndpoint::WaitForRequests(std::size_t n, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, patience, [&] { return requests_.size() >= n; });
}

namespace {

nlohmann::ordered_json SixKeysOf(const DeviceGrant& grant) {
  return {
      {"broker", {{"hostname", grant.broker_host}, {"port", grant.broker_port}}},
      {"client-id", grant.client_id},
      {"certificate", grant.certificate},
      {"key", grant.key},
      {"shadow-prefix", grant.shadow_prefix},
  };
}

}  // namespace

BootstrapAnswer BootstrapEndpoint::SixKeys() const { return {.body = SixKeysOf(grant_).dump()}; }

// "broker.port" loses its 7-character prefix and "port" is erased inside the broker object;
// "client-id" is erased at the top level. A name that matches nothing leaves all six keys.
BootstrapAnswer BootstrapEndpoint::Without(std::string_view key) const {
  auto body = SixKeysOf(grant_);
  if (key.starts_with("broker.")) {
    body["broker"].erase(std::string(key.substr(7)));
  } else {
    body.erase(std::string(key));
  }
  return {.body = body.dump()};
}

BootstrapAnswer BootstrapEndpoint::PortAsText() const {
  auto body = SixKeysOf(grant_);
  // The number 8883 becomes the string "8883"; the rest stays valid.
  body["broker"]["port"] = std::to_string(grant_.broker_port);
  return {.body = body.dump()};
}

BootstrapAnswer BootstrapEndpoint::NotJson() const { return {.body = "<html>bad gateway</html>"}; }

// The body is a complete grant, so only the status tells the client to refuse it.
BootstrapAnswer BootstrapEndpoint::ErrorStatus() const { return {.status = 500, .body = SixKeysOf(grant_).dump()}; }

BootstrapAnswer BootstrapEndpoint::Delayed(std::chrono::milliseconds delay) const {
  BootstrapAnswer answer = SixKeys();
  answer.delay = delay;
  return answer;
}

}  // namespace cloudside
