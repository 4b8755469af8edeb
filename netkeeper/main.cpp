// netkeeper: the network manager. Keeps a picture of ConnMan's technologies and services, answers
// ConnMan's pass-phrase requests as its agent, and serves TechnologyManager and ServiceManager.

#include <signal.h>

#include "basekit/clock.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/clients/notificator.h"
#include "src/options.h"
#include "src/servers/services_server.h"
#include "src/servers/technologies_server.h"
#include "src/services/pubsub.h"
#include "src/settings/confmaster.h"
#include "src/utils/forwarding.h"

namespace {

// SIGINT is taken by the main task alone (sigwait), so it is blocked before any other task starts;
// every other signal keeps its default effect.
sigset_t BlockSigint() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace netkeeperd;
  const Options options = ParseOptions(argc, argv);
  const sigset_t sigint = BlockSigint();
  basekit::Logger log;
  log.Info("verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);
  basekit::RealClock clock;

  // The start-up goes on whatever files are missing: their operations then answer an error.
  auto [conf, conf_error] = settings::ConfMaster::Return(options.conf, log);
  (void)conf_error;

  // Nothing takes from the reset queues: a reset notification is offered and dropped.
  clients::ResetQueue technology_resets;
  clients::ResetQueue service_resets;
  clients::Notificator notificator(rpc::Address("NOTIFICATION").value_or("127.0.0.1:5000"), service_resets,
                                   technology_resets, log, clock);
  notificator.Incoming();

  std::stop_source daemon;
  auto bus = dbuskit::Bus::System();
  if (!bus) log.Fatal("cannot create DBus factory : %+v", bus.error());
  utils::Forwarding forwarding(log, {.file = options.forwarding, .sysctl = options.sysctl});
  auto cache = services::PubSub::New(
      *bus, log,
      {.connmanctl = options.connmanctl, .ipv4_forwarding = [&forwarding] { return forwarding.GetIpv4Forwarding().value_or(false); }});
  if (!cache) log.Fatal("cannot create PubSub : %+v", cache.error());
  if (auto started = (*cache)->Start(daemon.get_token()); !started) log.Fatal("%s", started.error());

  const servers::Shared shared{**cache, *conf, daemon.get_token(), clock, log};
  servers::TechnologyManagerServer technologies(shared, forwarding, {.iw = options.iw});
  servers::ServiceManagerServer services(
      shared, {.file = options.hostname_file, .boardhal_address = rpc::Address("DSP").value_or("127.0.0.1:60060")});

  const std::string address = rpc::ListenAddress(options.port);
  auto server = rpc::Server::Start(address, {technologies.Service(), services.Service()});
  if (!server) log.Fatal("cannot to listen on %s : %+v", address, server.error());

  int signal = 0;
  while (sigwait(&sigint, &signal) != 0 || signal != SIGINT) {
  }
  // The streams end with the daemon's life; the tasks that log are ended before the last line.
  daemon.request_stop();
  (*cache)->StopWatchers();
  technologies.Stop();
  notificator.Stop();
  (*server)->Stop();
  log.Info("server stopped");
  server->reset();
  return 0;
}
