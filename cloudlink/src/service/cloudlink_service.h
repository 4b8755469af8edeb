#pragma once
// CloudlinkService: what the gateway asks the cloud link (report interval, start-up delay, whether
// the device is bootstrapped and connected, the portal's address, the message figures). The logic
// is CloudlinkServer, without gRPC; NewCloudlinkService wraps it for the gRPC server.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "basekit/error.h"
#include "service/cloud_client.h"

namespace basekit {
class Logger;
}
namespace grpc {
class Service;
}

namespace cloudlink {

class SettingsHandler;

class CloudlinkServer {
 public:
  CloudlinkServer(SettingsHandler& settings, basekit::Logger& log) : settings_(settings), log_(log) {}

  std::int32_t GetReportInterval() const;
  // 5 to 3600 s; stored, then, once a client exists, one full report.
  basekit::Result<void> SetReportInterval(std::int64_t seconds);
  std::int32_t GetStartupDelay() const;
  // 5 to 30 s; stored only.
  basekit::Result<void> SetStartupDelay(std::int64_t seconds);
  bool IsBootstrapped() const { return bootstrapped_.load(); }
  bool IsConnected() const;
  std::string WebsiteAddress() const;
  // Fails with "client not connected" until a client exists.
  basekit::Result<TelemetryFigures> GetTelemetry() const;

  // The bootstrap succeeded.
  void SetBootstrapped() { bootstrapped_.store(true); }
  // Publishes the client once: a call sees no client or the whole one.
  void SetClient(std::shared_ptr<CloudClient> client) { client_.store(std::move(client)); }

 private:
  SettingsHandler& settings_;
  basekit::Logger& log_;
  std::atomic<bool> bootstrapped_{false};
  std::atomic<std::shared_ptr<CloudClient>> client_;
};

// The gRPC face of the server: each failure is status UNKNOWN with the error's text.
std::unique_ptr<grpc::Service> NewCloudlinkService(CloudlinkServer& server);

}  // namespace cloudlink
