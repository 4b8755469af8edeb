// simpeers: the peers that run beside the system, for the development stack and process tests.
#include <cstdio>

#include "basekit/logger.h"
#include "peers.h"

int main(int argc, char** argv) {
  const auto options = simpeers::ParseOptions(argc, argv);
  basekit::Logger log;
  if (options.verbose) log.SetLevel(basekit::LogLevel::kDebug);
  auto peers = simpeers::Peers::Start(options, log);
  if (!peers) log.Fatal("simpeers: %v", peers.error());
  // One line per peer on standard output, which scripts and tests wait for.
  for (const auto& peer : (*peers)->Listening()) std::printf("simpeers: %s serving on %s\n", peer.name.c_str(), peer.address.c_str());
  std::fflush(stdout);
  (*peers)->Run();
  std::puts("simpeers: stopped");
  return 0;
}
