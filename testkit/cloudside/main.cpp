// cloudside: the cloud's stand-in for the development stack. Makes a test PKI in its folder, runs
// the broker and the shadow service, and serves the bootstrap endpoint on loopback until SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "basekit/options.h"
#include "basekit/text.h"
#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/pki.h"
#include "cloudside/shadow_service.h"

int main(int argc, char** argv) {
  std::string folder;
  int https_port = 0;
  std::string broker;
  basekit::OptionSet options(argv[0]);
  options.String("dir", &folder, "", "folder of the test PKI, made anew");
  options.Int("https", &https_port, 8443, "loopback port of the bootstrap endpoint");
  options.String("broker", &broker, "127.0.0.1:8883", "the broker's address, which the bootstrap hands out");
  options.ParseOrExit(argc, argv);
  if (folder.empty()) {
    std::fprintf(stderr, "cloudside: -dir is required\n");
    return 2;
  }
  const auto broker_parts = basekit::Split(broker, ":");
  const auto broker_port = broker_parts.size() == 2 ? basekit::ParseInt(broker_parts[1]) : basekit::Fail("");
  if (!broker_port) {
    std::fprintf(stderr, "cloudside: -broker must be host:port\n");
    return 2;
  }

  auto pki = cloudside::MakePki(folder);
  if (!pki) {
    std::fprintf(stderr, "cloudside: %s\n", pki.error().Text().c_str());
    return 1;
  }
  cloudside::Broker mqtt(*pki, static_cast<int>(*broker_port));
  if (!mqtt.StartError().empty()) {
    std::fprintf(stderr, "cloudside: %s\n", mqtt.StartError().c_str());
    return 1;
  }
  // The signals are waited for, not handled, so that the stand-in's threads never see them. They
  // are blocked only once the broker runs: a blocked signal stays blocked across exec, and the
  // broker must end on SIGTERM.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  cloudside::ShadowService shadow(*pki, static_cast<int>(*broker_port));
  if (!shadow.WaitReady()) {
    std::fprintf(stderr, "cloudside: the shadow service cannot subscribe\n");
    return 1;
  }
  cloudside::DeviceGrant grant = cloudside::GrantOf(*pki);
  grant.broker_host = broker_parts[0];
  grant.broker_port = *broker_port;
  // A port already taken ends the program, through the destructors, so that the broker goes too.
  std::unique_ptr<cloudside::BootstrapEndpoint> endpoint;
  try {
    endpoint = std::make_unique<cloudside::BootstrapEndpoint>(
        *pki, grant, cloudside::ServerCertificate::kTestCa, "127.0.0.1", https_port);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cloudside: cannot serve the bootstrap on port %d: %s\n", https_port, error.what());
    return 1;
  }
  std::printf("cloudside: broker serving on %s\n", broker.c_str());
  std::printf("cloudside: bootstrap serving on %s\n", endpoint->BaseUrl().c_str());
  std::printf("cloudside: trust %s, identity %s %s\n", pki->ca.c_str(), pki->bootstrap.certificate.c_str(),
              pki->bootstrap.key.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&signals, &signal);
  std::puts("cloudside: stopped");
  return 0;
}
