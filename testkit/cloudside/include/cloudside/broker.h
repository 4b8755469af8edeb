#pragma once
// The cloud's MQTT broker: Debian's mosquitto, started on a loopback port with TLS and the test CA.
// Clients must present a certificate of the test CA; its common name is their user name, and the
// ACL limits each device to its own prefix "devices/<name>/shadow/#". The shadow service's identity
// may use every device's topics. The package's own service is never used.

#include <memory>
#include <string>

#include "basekit/error.h"
#include "cloudside/pki.h"

namespace progtest {
class Program;
}

namespace cloudside {

class Broker {
 public:
  // Writes the configuration into the PKI's folder and starts the broker on 127.0.0.1:`port`; its
  // log goes to "<folder>/mosquitto-<port>.log".
  Broker(const Pki& pki, int port, ServerCertificate certificate = ServerCertificate::kTestCa);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Empty once the broker accepts connections; else why it does not.
  const std::string& StartError() const { return start_error_; }
  int Port() const { return port_; }
  std::string Log() const;

  // Ends the broker (SIGTERM), then starts it again on the same port.
  void Stop();
  basekit::Result<void> Start();

 private:
  const Pki pki_;
  const int port_;
  const std::string name_;  // of the configuration and log files, after the port
  std::string start_error_;
  std::unique_ptr<progtest::Program> program_;
};

}  // namespace cloudside
