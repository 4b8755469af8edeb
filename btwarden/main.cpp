// btwarden: the Bluetooth manager. Owns the adapter through BlueZ, keeps its settings in
// bluetooth.json, serves BTWarden and puts the adapter into pairing mode when the pairing button of
// the microcontroller is pressed.

#include <grpcpp/impl/service_type.h>

#include "basekit/channel.h"
#include "basekit/clock.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/bluez_controller.h"
#include "src/notificator.h"
#include "src/options.h"
#include "src/registry.h"
#include "src/service.h"
#include "src/settings.h"
#include "src/warden.h"

int main(int argc, char** argv) {
  const btwarden::Options options = btwarden::ParseOptions(argc, argv);  // exits for -v, -help, bad options
  basekit::Logger log;
  log.SetLevel(basekit::LogLevel::kWarning);
  if (options.verbose) {
    log.SetLevel(basekit::LogLevel::kDebug);
    log.Info("Verbose : %+v", options.verbose);
  }

  log.Info("loading configuration ...");
  auto settings = btwarden::ConfigMaster::Load(options.conf, options.default_pin, log);
  if (!settings) log.Fatal("cannot create configuration handler : %+v", settings.error());

  basekit::RealClock clock;
  basekit::Channel<btwarden::HubNotification> pairing;       // no buffer: an event finding the action busy is dropped
  basekit::Channel<btwarden::HubNotification> outbound(10);
  auto notificator = btwarden::NewNotificator({.address = rpc::Address("NOTIFICATION").value_or("127.0.0.1:5000"),
                                               .pairing = &pairing, .outbound = &outbound, .clock = &clock,
                                               .log = &log});

  btwarden::Registry registry(log);
  const btwarden::BtConfig at_start = (*settings)->Get();
  btwarden::ControllerSetup controller{
      .registry = &registry, .secure_pairing = at_start.SecurePairing, .pin = at_start.Password,
      .always_discoverable = at_start.AlwaysDiscoverable, .hciconfig = options.hciconfig, .connect = {},
      .hci = options.hci == "bus" ? std::function(btwarden::BusHci) : std::function([](dbuskit::Bus&) {
        return btwarden::KernelHci();
      }),
      .clock = &clock, .log = &log};
  btwarden::Warden warden({.settings = settings->get(), .registry = &registry, .pairing = &pairing,
                           .build = [&controller] { return btwarden::CreateNewBTC(controller); },
                           .clock = &clock, .log = &log});

  // A bare port listens on loopback only: the gateway and the other daemons are the clients.
  const std::string address = rpc::ListenAddress(options.http);
  log.Info("starting gRPC server on port %s ...", address);
  const auto service = btwarden::NewBTWardenService(warden);
  auto server = rpc::Server::Start(address, {service.get()});
  if (!server) log.Fatal("cannot create BTWarden gRPC server : %+v", server.error());
  warden.Start();
  (*server)->Run();  // until SIGINT or SIGTERM
  server->reset();
  notificator->Stop();
  return 0;
}
