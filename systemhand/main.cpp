// systemhand: mounts the SMB share that the media player reads, on request and at start.

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/notificator.h"
#include "src/options.h"
#include "src/server.h"
#include "src/service.h"
#include "src/settings.h"
#include "src/smb.h"

int main(int argc, char** argv) {
  const systemhand::Options options = systemhand::ParseOptions(argc, argv);
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);

  // Listen first: a busy port ends the start before the settings file is touched.
  systemhand::SystemhandService service;
  auto server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.Service()});
  if (!server) log.Fatal("Cannot create gRPC server : %+v", server.error());

  // What a kill left of the writes of the settings and the credentials goes before they are written.
  for (const std::string& file : {options.conf, options.paths.credentials}) {
    if (auto removed = basekit::RemoveWriteLeftovers(file); !removed) {
      log.Warning("Cannot remove leftover temporary files of %s : %+v", file, removed.error());
    }
  }

  // A missing or broken settings file has been replaced by empty settings; the service starts.
  const auto configuration = systemhand::LoadConfiguration(options.conf, log).value_or(systemhand::SystemConfiguration{});

  auto address = rpc::Address("NOTIFICATION");
  if (!address) {
    log.Error("Cannot dial %s : %+v", "NOTIFICATION", address.error());
    log.Fatal("Cannot create gRPC server : %+v", address.error());
  }
  systemhand::NotificatorStr notificator(*address, log);

  basekit::RealClock clock;
  systemhand::SystemhandServer state(options.conf, configuration, systemhand::Smb(options.paths), notificator, log,
                                     clock);
  service.Attach(state);
  if (configuration.Smb.AutoMount) state.StartAutomount();

  log.Info("Starting gRPC server on port %s", options.http);
  (*server)->Run();  // until SIGINT or SIGTERM; running calls finish first
  return 0;
}
