// peerscout: finds the other amplifiers of the family on the local network over Avahi and serves the
// list over gRPC.

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "src/discovery.h"
#include "src/options.h"
#include "src/server.h"
#include "src/service.h"
#include "src/subscribers.h"

int main(int argc, char** argv) {
  const peerscout::Options options = peerscout::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  if (options.verbose) log.SetLevel(basekit::LogLevel::kDebug);

  basekit::RealClock clock;
  peerscout::Subscribers subscribers(log);
  std::unique_ptr<peerscout::DiscoveryManager> manager;
  std::unique_ptr<grpc::Service> service;
  // The port is checked and bound before discovery starts, as the manager needs the server's subscribers.
  auto forward = [&](const peerscout::DiscoveryResult& result) { subscribers.Notify(result); };
  manager = std::make_unique<peerscout::DiscoveryManager>(forward, log, clock);
  service = peerscout::NewPeerscoutService(*manager, subscribers);
  auto server = peerscout::StartServer(options.port, *service);
  if (!server) log.Fatal("error: %+v", server.error());
  // Serves until the process is killed.
  server->server->Wait();
  return 0;
}
