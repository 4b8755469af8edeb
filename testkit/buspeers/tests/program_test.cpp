// The program of the development stack: its lines, a bus the stack's daemons can use, and nothing left
// after SIGTERM.

#include <signal.h>

#include <gtest/gtest.h>

#include "buspeers/tools.h"
#include "dbuskit/bus.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace buspeers {
namespace {

TEST(Program, ServesEveryPeerAndStopsThemAllOnSigterm) {
  progtest::TempFolder folder("buspeers_program");
  progtest::Program program({BUSPEERS_BINARY}, progtest::Files(folder.PathOf("run")));
  ASSERT_TRUE(program.Started()) << program.StartError();
  ASSERT_TRUE(WaitUntil([&] { return program.Out().find("buspeers: avahi ") != std::string::npos ||
                                     program.Wait(std::chrono::milliseconds(0)).has_value(); },
                        std::chrono::seconds(120)))
      << program.Err();
  const std::string out = program.Out();
  for (const char* line : {"buspeers: bus unix:path=", "buspeers: bluez org.bluez", "buspeers: connmand net.connman",
                           "buspeers: systemd org.freedesktop.systemd1", "buspeers: avahi org.freedesktop.Avahi"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " is missing:\n" << out << program.Err();
  }
  const auto start = out.find("unix:path=");
  ASSERT_NE(start, std::string::npos);
  const std::string address = out.substr(start, out.find('\n', start) - start);

  // A daemon of the stack, in the machine's namespace, reaches every peer through the bus's socket.
  auto bus = dbuskit::Bus::AtAddress(address);
  ASSERT_TRUE(bus) << bus.error().Text();
  for (const char* name : {"org.bluez", "net.connman", "org.freedesktop.systemd1", "org.freedesktop.Avahi"}) {
    EXPECT_TRUE((*bus)->NameOwner(name)) << name;
  }
  bus->reset();

  const auto peers = ChildrenOf(program.Pid());
  EXPECT_GE(peers.size(), 6u);
  EXPECT_EQ(program.Stop(SIGTERM, std::chrono::seconds(60)), 0) << program.Err();
  EXPECT_NE(program.Out().find("buspeers: stopped"), std::string::npos);
  for (pid_t pid : peers) EXPECT_NE(::kill(pid, 0), 0) << "peer " << pid << " is still there";
}

}  // namespace
}  // namespace buspeers
