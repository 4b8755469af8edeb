// keyactor: turns the keys of the USB remote control into device actions, and serves the remote's
// volume settings and DSP volume group to the gateway.

#include <grpcpp/impl/service_type.h>

#include <thread>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/commands.h"
#include "src/device.h"
#include "src/dispatcher.h"
#include "src/executor.h"
#include "src/options.h"
#include "src/peers.h"
#include "src/service.h"

int main(int argc, char** argv) {
  const keyactor::Options options = keyactor::ParseOptions(argc, argv);  // exits for -v, -help, bad options
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);
  log.Info("Starting service, version %s", keyactor::kVersion);

  // Runs before Create, which is handed the same two paths. A failure here costs only a warning,
  // and startup goes on.
  for (const std::string& file : {options.cfg, options.prm}) {
    if (auto removed = basekit::RemoveWriteLeftovers(file); !removed) {
      log.Warning("cannot remove leftover temporary files of %s : %+v", file, removed.error());
    }
  }

  // Each peer at its fixed address unless <KEY>_GRPC_SERVER_URL is set.
  keyactor::Peers peers({.player = rpc::Address("TUNEPLAY").value_or("127.0.0.1:9898"),
                         .hal = rpc::Address("DSP").value_or("127.0.0.1:60060"),
                         .bluetooth = rpc::Address("BLUETOOTH").value_or("127.0.0.1:60000"),
                         .notification = rpc::Address("NOTIFICATION").value_or("127.0.0.1:5000")});
  basekit::RealClock clock;
  auto executor = keyactor::Executor::Create(
      {.debounce_ms = options.debounce, .initial_step = 1.0f, .scheme_path = options.dfp, .config_path = options.cfg,
       .param_path = options.prm},
      peers, log, clock);
  // Everything below dereferences executor, so startup relies on Fatal not returning.
  if (!executor) log.Fatal("Cannot initialize executor : %+v", executor.error());

  // A bad commands file does not stop startup: the table that comes with the error is the built-in
  // one, so the parser has keys to match either way.
  auto commands = keyactor::ParseCommandsFromFile(options.cmdfile, log);
  if (!commands.status) log.Error("Cannot parse available commands file : %+v", commands.status.error());
  const keyactor::CommandParser parser(std::move(commands.table));
  const keyactor::ActionTables actions = keyactor::BuildActionTables(**executor);

  basekit::Channel<std::string> chunks;  // rendezvous: the reader waits while an action runs
  // The hooks keep references to peers and executor and run on the watch's own threads, so both
  // must outlive the readers. This is why the shutdown below stops watch before it resets
  // executor.
  keyactor::DeviceWatch watch(options.devdir, chunks,
                              {.notify = [&peers](bool connected) { (void)peers.Broadcast(keyactor::DongleNotice(connected)); },
                               .reader_ended = [&executor] { (*executor)->CloseLoopsOnErrors(); }},
                              log);
  // The folder is watched before OpenPresent looks into it, so a receiver plugged in between is
  // not missed: its event waits in inotify until Start begins reading.
  if (auto watching = watch.Watch(); !watching) log.Fatal("%+v", watching.error());
  std::jthread dispatcher([&](std::stop_token stop) { keyactor::DoActions(chunks, actions, parser, log, stop); });
  watch.OpenPresent();
  watch.Start();

  const auto service = keyactor::NewKeyactorService(**executor, [&watch] { return watch.Connected(); });
  // Loopback only: the gateway is the service's one client.
  const std::string address = rpc::ListenAddress(rpc::Address("KEYACTOR").value_or("1472"));
  log.Info("starting gRPC server on port %s ...", address);
  auto server = rpc::Server::Start(address, {service.get()});
  if (!server) {
    // Ends the follower and the reader before Fatal, while executor and peers still exist for
    // their hooks.
    watch.Stop();
    log.Fatal("cannot start grpc server: %+v", server.error());
  }
  (*server)->Run();  // until SIGINT or SIGTERM
  // Teardown goes from the users to what they use: the service calls into executor and watch, the
  // readers send into chunks, and the dispatcher runs actions on executor, which therefore goes
  // last.
  server->reset();
  watch.Stop();
  chunks.Close();
  dispatcher.request_stop();
  dispatcher.join();
  executor->reset();
  return 0;
}
