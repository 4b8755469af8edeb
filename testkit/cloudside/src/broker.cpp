/*
 * Runs a mosquitto process for tests on a loopback port with mutual TLS. The constructor writes a
 * configuration and an access list into the PKI's folder, then calls Start, which launches the
 * program on those files and waits until the port accepts connections. A failure at any of these
 * steps is kept in start_error_ instead of being thrown, so the object exists even when no broker
 * is serving.
 */
#include "cloudside/broker.h"

#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include "basekit/files.h"
#include "basekit/format.h"
#include "progtest/port.h"
#include "progtest/program.h"

namespace cloudside {

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

// As root, mosquitto drops to the account named here; the running user keeps the keys readable.
std::string RunningUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "root";
}

}  // namespace

Broker::Broker(const Pki& pki, int port, ServerCertificate certificate)
    : pki_(pki), port_(port), name_(pki.folder + "/mosquitto-" + std::to_string(port)) {
  const CertifiedKey& identity = ServerIdentity(pki_, certificate);
  const std::string acl = name_ + ".acl";
  const std::string configuration = basekit::Format(
      "per_listener_settings false\n"
      "persistence false\n"
      "set_tcp_nodelay true\n"
      "user %s\n"
      "log_dest file %s.log\n"
      "log_type all\n"
      "acl_file %s\n"
      "listener %d 127.0.0.1\n"
      "cafile %s\n"
      "certfile %s\n"
      "keyfile %s\n"
      "require_certificate true\n"
      "use_identity_as_username true\n",
      RunningUser(), name_, acl, port_, pki_.ca, identity.certificate, identity.key);
  auto written = basekit::Write(name_ + ".conf", configuration, 0600);
  // The username is the common name of the client's certificate, and %u in the pattern stands for
  // it: a client with /CN=device-7 may use devices/device-7/shadow/# and nothing of another
  // device.
  if (written) written = basekit::Write(acl, "user shadow-service\ntopic readwrite devices/#\n\npattern readwrite devices/%u/shadow/#\n", 0600);
  if (!written) {
    start_error_ = written.error().Text();
    return;
  }
  if (auto started = Start(); !started) start_error_ = started.error().Text();
}

Broker::~Broker() { Stop(); }

std::string Broker::Log() const { return basekit::ReadFile(name_ + ".log").value_or(""); }

void Broker::Stop() {
  if (program_) program_->Stop(SIGTERM);
  program_.reset();
}

// Stopping first frees the port, so Start can also relaunch a running broker with the files
// already written. When the port stays closed for 20 seconds, the error carries the program's own
// output, and program_ stays set until Stop or the next Start.
basekit::Result<void> Broker::Start() {
  Stop();
  program_ = std::make_unique<progtest::Program>(
      kMosquitto, std::vector<std::string>{"-c", name_ + ".conf"}, progtest::OneLog(name_ + ".out"));
  if (!program_->Started()) return basekit::Fail(program_->StartError());
  if (!progtest::WaitForPort(port_, std::chrono::seconds(20))) {
    return basekit::Fail("mosquitto does not listen on port " + std::to_string(port_) + ": " +
                         basekit::ReadFile(name_ + ".out").value_or(""));
  }
  return {};
}

}  // namespace cloudside
