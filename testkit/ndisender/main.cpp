// ndisender NAME...: announces each NDI name over loopndi (registry folder LOOPNDI_REGISTRY, default
// /tmp/loopndi) until SIGINT or SIGTERM, then withdraws them. No audio. Prints one line per name,
// "ndisender: <name> at 127.0.0.1:<port>", once all are announced.

#include <signal.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "loopndi/registry.h"

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const std::string folder = loopndi::RegistryFolder();
  std::vector<std::unique_ptr<loopndi::Announcement>> announced;
  for (int i = 1; i < argc; ++i) {
    auto announcement = loopndi::Announcement::Create(folder, argv[i]);
    if (!announcement) {
      std::fprintf(stderr, "ndisender: %s\n", announcement.error().Text().c_str());
      return 1;
    }
    announced.push_back(std::move(*announcement));
  }
  for (int i = 1; i < argc; ++i) std::printf("ndisender: %s at %s\n", argv[i], announced[i - 1]->Url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
