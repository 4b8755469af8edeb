// confhub: the configuration hub. Composes the configuration folder's sections into one document,
// turns every changed value into a notification, and fans out every notification to every subscriber.

#include <grpcpp/impl/service_type.h>

#include "basekit/logger.h"
#include "rpc/server.h"
#include "src/hub.h"
#include "src/options.h"
#include "src/service.h"

int main(int argc, char** argv) {
  const confhub::Options options = confhub::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);

  confhub::NotificationServiceStruct hub({.folder = options.conf, .blob = options.blob, .composite = options.composite}, log);
  const auto service = confhub::NewNotificationService(hub);
  log.Info("Starting gRPC server on port %s", options.http);
  log.Info("Configuration : %s, Blob : %s", options.conf, options.blob);
  // The sections are loaded before the first call is served, so that GetConfiguration never answers
  // with part of the document.
  if (auto started = hub.Start(); !started) log.Fatal("Cannot create gRPC server : %+v", started.error());
  // A bare port listens on loopback only, like every daemon of the system.
  auto server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.get()});
  if (!server) log.Fatal("Cannot create gRPC server : %+v", server.error());

  // Until SIGINT or SIGTERM; the hub keeps taking notifications while the server lets running calls end.
  (*server)->Run();
  server->reset();
  hub.Stop();
  return 0;
}
