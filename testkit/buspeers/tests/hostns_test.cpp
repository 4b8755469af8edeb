// Daemons that own a network are refused in a namespace the kit did not make, and nothing is started.
// This test runs with GoogleTest's own main, in the namespace ctest gave it.

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "buspeers/avahi.h"
#include "buspeers/private_bus.h"

namespace buspeers {
namespace {

// The processes whose parent is this one.
int Children() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) ++count;
  }
  ::closedir(proc);
  return count;
}

TEST(MachineNamespace, NetworkDaemonsAreRefusedAndNothingStarts) {
  auto bus = PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  const int before = Children();  // the bus daemon
  auto avahi = AvahiPair::Start(**bus);
  ASSERT_FALSE(avahi);
  EXPECT_TRUE(avahi.error().Text().starts_with("avahi-daemon refused: it runs only inside a network namespace"))
      << avahi.error().Text();
  EXPECT_EQ(Children(), before);
}

}  // namespace
}  // namespace buspeers
