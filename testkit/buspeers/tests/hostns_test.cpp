// Daemons that own a network are refused in a namespace the kit did not make, and nothing is started.
// This test runs with GoogleTest's own main, in the namespace ctest gave it.

#include <unistd.h>

#include <gtest/gtest.h>


#include "buspeers/avahi.h"
#include "buspeers/connmand.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"

namespace buspeers {
namespace {

TEST(MachineNamespace, NetworkDaemonsAreRefusedAndNothingStarts) {
  auto bus = PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  const auto before = ChildrenOf(::getpid());  // the bus daemon
  auto avahi = AvahiPair::Start(**bus);
  ASSERT_FALSE(avahi);
  EXPECT_TRUE(avahi.error().Text().starts_with("avahi-daemon refused: it runs only inside a network namespace"))
      << avahi.error().Text();
  auto connman = Connmand::Start(**bus);
  ASSERT_FALSE(connman);
  EXPECT_TRUE(connman.error().Text().starts_with("connmand refused: it runs only inside a network namespace"))
      << connman.error().Text();
  EXPECT_EQ(ChildrenOf(::getpid()), before);
  EXPECT_EQ(before.size(), 1u);
}

}  // namespace
}  // namespace buspeers
