#pragma once
// The cloud's bootstrap endpoint, over HTTPS on loopback. It takes only clients whose certificate
// comes from the test CA, and answers every GET from a script: by default the six keys of the
// device's grant. The request log keeps each path and the subject of the presented certificate.
//
//   cloudside::BootstrapEndpoint endpoint(pki, grant);     // 127.0.0.1, a free port
//   endpoint.AnswerOnce(endpoint.Without("client-id"));   // then the standing answer
//   ... the client asks endpoint.BaseUrl() + "/api/device/v1/bootstrap/SN-1" ...
//   endpoint.WaitForRequests(1);  endpoint.Requests()[0].subject == "/CN=vantrel bootstrap identity"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <string_view>
#include <vector>

#include "cloudside/pki.h"

namespace cloudside {

// What the bootstrap gives the device.
struct DeviceGrant {
  std::string broker_host = "127.0.0.1";
  std::int64_t broker_port = 8883;
  std::string client_id;
  std::string certificate;  // PEM text
  std::string key;          // PEM text
  std::string shadow_prefix;
};

// The grant of the PKI's device identity, under the prefix "devices/<id>/shadow".
DeviceGrant GrantOf(const Pki& pki);

struct BootstrapAnswer {
  unsigned status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer is written
};

struct BootstrapRequest {
  std::string path;
  std::string subject;  // of the client's certificate, "/CN=..."
};

class BootstrapEndpoint {
 public:
  using ServerCertificate = cloudside::ServerCertificate;

  BootstrapEndpoint(const Pki& pki, DeviceGrant grant, ServerCertificate certificate = ServerCertificate::kTestCa,
                    std::string_view host = "127.0.0.1", int port = 0);
  ~BootstrapEndpoint();  // stops serving; delayed answers are cut short
  BootstrapEndpoint(const BootstrapEndpoint&) = delete;
  BootstrapEndpoint& operator=(const BootstrapEndpoint&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // "https://127.0.0.1:<port>"

  // The answer of every request that finds no queued one.
  void Answer(BootstrapAnswer answer);
  // Queued answers, each used once, in order, before the standing answer.
  void AnswerOnce(BootstrapAnswer answer);

  // The script's answers, from the grant.
  BootstrapAnswer SixKeys() const;
  BootstrapAnswer Without(std::string_view key) const;  // "broker.hostname", "client-id", ...
  BootstrapAnswer PortAsText() const;
  BootstrapAnswer NotJson() const;
  BootstrapAnswer ErrorStatus() const;  // 500 with the six keys
  BootstrapAnswer Delayed(std::chrono::milliseconds delay) const;

  std::vector<BootstrapRequest> Requests() const;
  // True once at least n requests arrived; false after `patience`.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

 private:
  struct Server;
  BootstrapAnswer Next();
  void Record(BootstrapRequest request);

  const DeviceGrant grant_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<BootstrapAnswer> queued_;
  BootstrapAnswer standing_;
  std::vector<BootstrapRequest> requests_;
  std::unique_ptr<Server> server_;  // last: stops before the script goes
};

}  // namespace cloudside
