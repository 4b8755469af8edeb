#pragma once
// CloudlinkService: what the gateway asks the cloud link (report interval, start-up delay, whether
// the device is bootstrapped and connected, the portal's address, the message figures). The logic
// is CloudlinkServer, without gRPC; NewCloudlinkService wraps it for the gRPC server.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "basekit/error.h"
#include "program/random.h"
#include "service/cloud_client.h"

namespace basekit {
class Clock;
class Logger;
}
namespace grpc {
class Service;
}

namespace cloudlink {

class BootstrapManager;
class SettingsHandler;

// Builds the MQTT client from a successful bootstrap and starts its tasks.
using CloudClientFactory = std::function<basekit::Result<std::shared_ptr<CloudClient>>(BootstrapManager&)>;

class CloudlinkServer {
 public:
  CloudlinkServer(SettingsHandler& settings, basekit::Logger& log, BootstrapManager& bootstrap)
      : settings_(settings), log_(log), bootstrap_(bootstrap) {}

  std::int32_t GetReportInterval() const;
  // 5 to 3600 s; stored, then, once a client exists, one full report.
  basekit::Result<void> SetReportInterval(std::int64_t seconds);
  std::int32_t GetStartupDelay() const;
  // 5 to 30 s; stored only.
  basekit::Result<void> SetStartupDelay(std::int64_t seconds);
  bool IsBootstrapped() const;
  bool IsConnected() const;
  std::string WebsiteAddress() const;
  // Fails with "client not connected" until a client exists.
  basekit::Result<TelemetryFigures> GetTelemetry() const;

  // The bootstrap task: attempts 5 to 9 s apart until one succeeds, then builds the client with
  // `factory` (when given), publishes it and connects it once. A client that cannot be built is
  // not retried: the service keeps answering, bootstrapped and unconnected. Returns early when
  // `stop` is requested.
  void TryBootstrap(basekit::Clock& clock, const RandomSource& random, const CloudClientFactory& factory,
                    std::stop_token stop);

  // Publishes the client once: a call sees no client or the whole one.
  void SetClient(std::shared_ptr<CloudClient> client) { client_.store(std::move(client)); }

 private:
  SettingsHandler& settings_;
  basekit::Logger& log_;
  BootstrapManager& bootstrap_;
  std::atomic<std::shared_ptr<CloudClient>> client_;
};

// The gRPC face of the server: each failure is status UNKNOWN with the error's text.
std::unique_ptr<grpc::Service> NewCloudlinkService(CloudlinkServer& server);

}  // namespace cloudlink
