// oscbridge: drives the amplifier from OSC messages over UDP and HTTP, through the other daemons.

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "src/bridge.h"
#include "src/http_entry.h"
#include "src/options.h"
#include "src/reply.h"
#include "src/udp_server.h"
#include "webserve/router.h"
#include "webserve/server.h"

int main(int argc, char** argv) {
  const oscbridge::Options options = oscbridge::ParseOptions(argc, argv);  // exits for -v, -help, bad options
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);
  if (auto checked = oscbridge::CheckOptions(options); !checked) log.Fatal("%s", checked.error());

  oscbridge::UdpReplier reply(options.response_host, options.response_port);
  basekit::RealClock clock;
  // Each peer at its fixed address unless <KEY>_GRPC_SERVER_URL is set.
  const oscbridge::BridgeSettings settings{
      .peers = {.bluetooth = rpc::Address("BLUETOOTH").value_or("127.0.0.1:60000"),
                .presets = rpc::Address("DEVICEPRESET").value_or("127.0.0.1:8585"),
                .hal = rpc::Address("DSP").value_or("127.0.0.1:60060"),
                .network = rpc::Address("NETKEEPER").value_or("127.0.0.1:60066"),
                .player = rpc::Address("TUNEPLAY").value_or("127.0.0.1:9898")},
      .scheme = options.scheme,
      .system = {.amplifier = options.amplifier, .timedatectl = options.timedatectl, .reboot = options.reboot},
      .dispatcher = {.timeout = std::chrono::milliseconds(options.timeout_ms)}};
  auto bridge = oscbridge::Bridge::Create(settings, reply, clock, log);
  if (!bridge) log.Fatal("Cannot create OSC dispatcher : %+v", bridge.error());

  // POST /osc on every address. When the port cannot be had, only the UDP input serves.
  webserve::Router router(log);
  oscbridge::RegisterOscEntry(router, [&bridge](oscbridge::Message message) {
    return (*bridge)->dispatcher().Dispatch({std::move(message)});
  });
  auto http = webserve::Server::Listen(router, log,
                                       {.port = options.http_port, .io_threads = 1, .workers = 4, .queued = 64, .per_client = 16});
  if (http) (*http)->Start();

  log.Info("Start listening on %s:%d", options.address, options.osc_port);
  auto udp = oscbridge::UdpServer::Listen(options.address, options.osc_port);
  if (!udp) log.Fatal("Cannot start server : %+v", udp.error());
  udp->Serve((*bridge)->dispatcher(), log);
  return 0;
}
