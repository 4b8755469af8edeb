#include <malloc.h>

#include <algorithm>

#include "areas/areas.h"
#include "basekit/logger.h"
#include "frame/gateway.h"
#include "frame/options.h"
#include "frame/web.h"
#include "webserve/server.h"

int main(int argc, char** argv) {
  const auto options = serpiogate::ParseOptions(argc, argv);  // exits 0 for -v, 2 for bad options
  // glibc gives each thread that allocates under contention an arena of its own, up to eight per
  // core, and arenas seldom give their memory back: after a burst of requests they would hold
  // megabytes that nothing uses. A few arenas are enough for the handlers of a small board.
  mallopt(M_ARENA_MAX, 2);
  basekit::Logger log(basekit::LogStyle::kPlain);
  serpiogate::Gateway gateway(
      {.static_folder = options.static_folder, .swagger = options.swagger, .debug = options.debug, .board = options.board},
      log);
  if (auto started = gateway.InitControllers(serpiogate::Areas()); !started) log.Fatal("%v", started.error());
  log.Info("Listening on :%d...", options.port);
  const serpiogate::ServerOptions serving{.port = options.port,
                                         .workers = static_cast<std::size_t>(std::max(1, options.workers))};
  auto server = serpiogate::Server::Listen(gateway.router(), log, serving);
  if (!server) log.Fatal("%v", server.error());
  (*server)->Start();
  (*server)->Wait();  // serves until the process is killed
  return 0;
}
