// buspeers_leftover_probe unwind|abort: starts every kind of peer in namespaces of its own, prints
// their PIDs, then ends as a failing test does (its objects unwound) or as a crashing one (abort()).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "buspeers/avahi.h"
#include "buspeers/connmand.h"
#include "buspeers/dbusmock.h"
#include "buspeers/namespaces.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"

namespace {

int Refuse(const basekit::Error& error) {
  std::fprintf(stderr, "%s\n", error.Text().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool crash = std::string_view(argv[1]) == "abort";
  if (auto entered = buspeers::EnterOwnNamespaces(); !entered) return Refuse(entered.error());
  auto bus = buspeers::PrivateBus::Start();
  if (!bus) return Refuse(bus.error());
  auto bluez = buspeers::DbusMock::Bluez(**bus);
  if (!bluez) return Refuse(bluez.error());
  auto avahi = buspeers::AvahiPair::Start(**bus, {.device_interface = "eth1"});
  if (!avahi) return Refuse(avahi.error());
  auto connman = buspeers::Connmand::Start(**bus);
  if (!connman) return Refuse(connman.error());
  for (pid_t pid : buspeers::ChildrenOf(::getpid())) std::printf("%d\n", pid);
  std::fflush(stdout);
  if (crash) std::abort();
  return 1;
}
