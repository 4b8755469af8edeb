#include "program/startup.h"

#include <grpcpp/impl/service_type.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "bootstrap/bootstrap_manager.h"
#include "bootstrap/broker.h"
#include "config/settings.h"
#include "mqtt/cloud_session.h"
#include "rpc/server.h"
#include "sections/readers.h"
#include "service/cloudlink_service.h"
#include "telemetry/statistics.h"

namespace cloudlink {

namespace {

const char* LevelName(basekit::LogLevel level) {
  switch (level) {
    case basekit::LogLevel::kFatal:
      return "fatal";
    case basekit::LogLevel::kError:
      return "error";
    case basekit::LogLevel::kWarning:
      return "warning";
    case basekit::LogLevel::kInfo:
      return "info";
    case basekit::LogLevel::kDebug:
      return "debug";
  }
  return "unknown";
}

}  // namespace

int SystemRandom(int low, int high) {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<int>(low, high)(generator);
}

int RunCloudlink(const Options& options, basekit::Logger& log, basekit::Clock& clock, const RandomSource& random,
                 const CloudClientFactory& factory) {
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);
  // The MQTT library's own lines join the log once the MQTT session exists; without -debug it logs nothing.
  if (options.debug) log.Info("Setting up MQTT loggers to level '%s'", LevelName(log.Level()));

  const std::string folder = options.conf.ends_with('/') ? options.conf : options.conf + "/";
  SettingsHandler settings(log, folder + "mqtt.json");
  SectionReaders readers(log, folder);

  clock.SleepFor(std::chrono::seconds(random(1, 5)));
  (void)settings.UpdateHeartbeat(options.heartbeat);
  SetTelemetryEnabled(options.telemetry);

  log.Info("Starting gRPC server on port %s", options.http);
  auto serial = readers.GetSerialNumber();
  if (!serial) {
    log.Error("Cannot read serial number : %+v", serial.error());
    log.Fatal("Cannot initialize Cloudlink server struct : %+v", serial.error());
  }
  BootstrapManager bootstrap(log, *serial, BootstrapUrl(settings.GetApiBaseUrl(), settings.GetBootstrapEndpoint()),
                             {.certificate = options.bootstrap_certificate,
                              .key = options.bootstrap_key,
                              .trust_anchors = options.trust_anchors});
  CloudlinkServer server(settings, log, bootstrap);
  const auto service = NewCloudlinkService(server);
  // A bare port listens on loopback only, like every daemon of the system.
  auto grpc_server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.get()});
  if (!grpc_server) log.Fatal("Error creating gRPC server : %+v", grpc_server.error());
  // The session the bootstrap builds, kept here so that a signal stops it.
  std::shared_ptr<CloudSession> session;
  const CloudClientFactory build_session = [&](BootstrapManager& bootstrapped)
      -> basekit::Result<std::shared_ptr<CloudClient>> {
    auto made = CloudSession::Make(bootstrapped, settings, readers, log, clock,
                                   {.trust_anchors = options.trust_anchors,
                                    .telemetry_path = options.telemetry_file,
                                    .reboot_program = options.reboot_program});
    if (!made) return basekit::Fail(made.error());
    session = *made;
    return std::shared_ptr<CloudClient>(*made);
  };
  std::jthread bootstrap_task([&](std::stop_token stop) {
    server.TryBootstrap(clock, random, factory ? factory : build_session, std::move(stop));
  });
  (*grpc_server)->Run();
  bootstrap_task.request_stop();
  bootstrap_task.join();
  if (session) session->Stop();
  return 0;
}

}  // namespace cloudlink
