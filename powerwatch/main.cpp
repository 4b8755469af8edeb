// powerwatch: the power manager. Puts the amplifier module into standby after a quiet input and wakes
// it when signal returns; with -memcheck, reboots the board on low memory while in standby.

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/configuration.h"
#include "src/options.h"
#include "src/server.h"
#include "src/service.h"

int main(int argc, char** argv) {
  const powerwatch::Options options = powerwatch::ParseOptions(argc, argv);  // exits for -v, -help, bad options
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(basekit::LogLevel::kWarning);
  if (options.verbose) {
    log.SetLevel(basekit::LogLevel::kDebug);
    log.Info("starting with verbose logging");
  }

  // What a kill left of the writes of the settings and the memory listing goes before they are written.
  for (const std::string& file : {options.conf, options.paths.memdump}) {
    if (auto removed = basekit::RemoveWriteLeftovers(file); !removed) {
      log.Warning("cannot remove leftover temporary files of %s : %+v", file, removed.error());
    }
  }

  const powerwatch::ServiceConfiguration configuration = powerwatch::StartConfiguration(options.conf, log);

  log.Info("starting gRPC server on port %s", options.http);
  const auto amplifier = powerwatch::GetAmplifierConfiguration(options.paths.amplifier);
  if (!amplifier.status) {
    log.Error("cannot read amplifier configuration : %+v", amplifier.status.error());
    log.Fatal("error creating grpc server: %s", amplifier.status.error());
  }
  // Both are in the address table: each has its fixed address unless <KEY>_GRPC_SERVER_URL is set.
  const std::string hal = rpc::Address("DSP").value_or("127.0.0.1:60060");
  const std::string notification = rpc::Address("NOTIFICATION").value_or("127.0.0.1:5000");

  basekit::RealClock clock;
  powerwatch::PowerwatchServer server(
      {.conf = options.conf,
       .hal_address = hal,
       .notification_address = notification,
       .memcheck = options.memcheck,
       .memlimit = options.memlimit,
       .watchdog = {.poll = std::chrono::minutes(options.mempoll),
                    .meminfo = options.paths.meminfo,
                    .top = options.paths.top,
                    .reboot = options.paths.reboot,
                    .memdump = options.paths.memdump}},
      configuration, amplifier.amplifier, log, clock);

  powerwatch::PowerwatchService service(server);
  auto grpc_server = rpc::Server::Start(rpc::ListenAddress(options.http), {service.Service()});
  if (!grpc_server) {
    server.Stop();  // the tasks end before the fatal line ends the process
    log.Fatal("error creating grpc server: %s", grpc_server.error());
  }
  (*grpc_server)->Run();  // until SIGINT or SIGTERM; running calls finish first
  grpc_server->reset();
  server.Stop();
  return 0;
}
