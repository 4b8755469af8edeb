// timetabler: runs stories of timed tasks, each an OSC message sent to the OSC bridge of one or
// more amplifiers, and serves them to the gateway.

#include <grpcpp/impl/service_type.h>
#include <malloc.h>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "rpc/dial.h"
#include "rpc/server.h"
#include "src/avahi.h"
#include "src/executor.h"
#include "src/model.h"
#include "src/notifier.h"
#include "src/options.h"
#include "src/service.h"
#include "src/ticker.h"
#include "src/timetable.h"

int main(int argc, char** argv) {
  const timetabler::Options options = timetabler::ParseOptions(argc, argv);  // exits for -v, -help, bad options
  basekit::Logger log;
  log.Info("Verbose : %+v", options.verbose);
  log.SetLevel(options.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kWarning);
  if (options.http < 0 || options.http > 65535) {
    log.Fatal("error: %+v", basekit::Error(basekit::Format("port %d is not valid", options.http)));
  }

  timetabler::Notifier notifier(rpc::Address("NOTIFICATION").value_or("127.0.0.1:5000"), log);
  if (auto removed = basekit::RemoveWriteLeftovers(options.config); !removed) {
    log.Warning("cannot remove leftover temporary files of %s : %+v", options.config, removed.error());
  }
  basekit::RealClock clock;
  timetabler::Timetable timetable(options.config, timetabler::LoadAtStart(options.config, log), clock,
                                  [&notifier] { (void)notifier.SendTimetablerNotification(); }, log);
  malloc_trim(0);  // the file's parse tree is gone: give its memory back
  timetabler::Executor executor(timetabler::AvahiResolver::Connect(log), log);
  (void)timetable.Rebuild();  // an error of the first rebuild is ignored
  timetabler::Ticker ticker(timetable, executor, clock);

  // Loopback only: the gateway is the service's one client.
  const auto service = timetabler::NewTimetablerService(timetable, log);
  auto server = rpc::Server::Start("127.0.0.1:" + std::to_string(options.http), {service.get()});
  if (!server) log.Fatal("error: %+v", server.error());
  (*server)->Run();  // until SIGINT or SIGTERM
  return 0;
}
