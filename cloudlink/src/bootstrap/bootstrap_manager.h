#pragma once
// The bootstrap: one HTTPS GET to the cloud's device API, authenticated by the identity every device
// shares, whose reply names the broker and gives the device its own MQTT identity. Once a reply
// held all six values the manager is authenticated for the life of the process.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

// Where the shared identity and the trust anchors are installed. The files are read at every
// attempt, so that an identity installed late is taken without a restart.
struct BootstrapFiles {
  std::string certificate;    // the shared client certificate, PEM
  std::string key;            // its private key, PEM
  std::string trust_anchors;  // the certificates the cloud's servers must chain to, PEM
};

// What a successful bootstrap gave. The device's certificate and key stay in memory only.
struct BootstrapReply {
  std::string BrokerHostname = {};
  std::int64_t BrokerPort = 0;
  std::string ClientID = {};
  std::string Certificate = {};
  std::string PrivateKey = {};
  std::string ShadowPrefix = {};
};

class BootstrapManager {
 public:
  // `bootstrap_url` is the API's base and the endpoint joined (BootstrapUrl); the request goes to
  // it with the serial number appended.
  BootstrapManager(basekit::Logger& log, std::string serial, std::string bootstrap_url, BootstrapFiles files);

  // One attempt. Logs and returns the first error met; on success keeps the reply and becomes
  // authenticated. Called by one task at a time.
  basekit::Result<void> Bootstrap();

  bool Authenticated() const { return authenticated_.load(); }
  const std::string& Serial() const { return serial_; }
  const std::string& BootstrapURL() const { return bootstrap_url_; }
  const BootstrapFiles& Files() const { return files_; }
  // Empty until authenticated.
  BootstrapReply Reply() const;

 private:
  basekit::Result<std::string> Fetch();

  basekit::Logger& log_;
  const std::string serial_;
  const std::string bootstrap_url_;
  const BootstrapFiles files_;
  mutable std::mutex mutex_;  // the reply
  BootstrapReply reply_;
  std::atomic<bool> authenticated_{false};
};

// The reply's six values from its body, or the text of the first one missing. A key counts as
// present whatever its value; null reads as an empty text or 0, and the port may be digit text.
basekit::Result<BootstrapReply> ParseBootstrapReply(std::string_view body);

}  // namespace cloudlink
