#include "areas/areas.h"
#include "basekit/logger.h"
#include "frame/gateway.h"
#include "frame/options.h"
#include "http/server.h"

int main(int argc, char** argv) {
  const auto options = serpiogate::ParseOptions(argc, argv);  // exits 0 for -v, 2 for bad options
  basekit::Logger log(basekit::LogStyle::kPlain);
  serpiogate::Gateway gateway({.static_folder = options.static_folder, .swagger = options.swagger, .debug = options.debug},
                              log);
  if (auto started = gateway.InitControllers(serpiogate::Areas()); !started) log.Fatal("%v", started.error());
  log.Info("Listening on :%d...", options.port);
  auto server = serpiogate::Server::Listen(gateway.router(), log, {.port = options.port});
  if (!server) log.Fatal("%v", server.error());
  (*server)->Start();
  (*server)->Wait();  // serves until the process is killed
  return 0;
}
