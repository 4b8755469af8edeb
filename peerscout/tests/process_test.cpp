// The built program: its command line, where it listens, and when its first pass ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "buspeers/avahi.h"
#include "buspeers/private_bus.h"
#include "buspeers/tools.h"
#include "peerscout.grpc.pb.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace peerscout {
namespace {

using namespace std::chrono_literals;

class PeerscoutProcess : public testing::Test {
 protected:
  progtest::TempFolder folder_{"peerscout_process"};
};

TEST_F(PeerscoutProcess, PrintsItsVersion) {
  progtest::Program program({PEERSCOUT_BINARY, "-v"}, progtest::NextRunFiles(folder_.Root()));
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Out(), "0.0.2\n");
}

TEST_F(PeerscoutProcess, PortsOutsideTheRangeAndBusyPortsEndIt) {
  progtest::PortHolder busy(true);
  struct Case {
    std::string port;
    std::string fatal;
  };
  const Case cases[] = {
      {"65536", "[FATAL] error: port 65536 is not valid"},
      {"-1", "[FATAL] error: port -1 is not valid"},
      {std::to_string(busy.Port()), "[FATAL] error: Cannot listen on 127.0.0.1:" + std::to_string(busy.Port())},
  };
  for (const auto& c : cases) {
    progtest::Program program({PEERSCOUT_BINARY, "-port", c.port}, progtest::NextRunFiles(folder_.Root()));
    EXPECT_EQ(program.Wait(), 1) << c.port;
    EXPECT_NE(program.Err().find(c.fatal), std::string::npos) << program.Err();
    EXPECT_NE(program.Err().find("[INFO] Verbose : false"), std::string::npos) << program.Err();
  }
}

bool Accepts(const char* address, int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &to.sin_addr);
  const bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  ::close(sock);
  return connected;
}

TEST_F(PeerscoutProcess, ListensOnLoopbackOnly) {
  // Another address of this (the test's own) network namespace.
  ASSERT_TRUE(buspeers::Ip({"link", "add", "other0", "type", "veth", "peer", "name", "other0p"}));
  ASSERT_TRUE(buspeers::Ip({"addr", "add", "10.9.9.9/24", "dev", "other0"}));
  ASSERT_TRUE(buspeers::Ip({"link", "set", "other0", "up"}));
  ASSERT_TRUE(buspeers::Ip({"link", "set", "other0p", "up"}));
  const int port = progtest::FreePort();
  progtest::Program program({PEERSCOUT_BINARY, "-port", std::to_string(port)}, progtest::NextRunFiles(folder_.Root()));
  ASSERT_TRUE(progtest::WaitForPort(port)) << program.Err();
  EXPECT_TRUE(Accepts("127.0.0.1", port));
  EXPECT_FALSE(Accepts("10.9.9.9", port));
  EXPECT_EQ(program.Stop(SIGTERM), -1);
  (void)buspeers::Ip({"link", "del", "other0"});
}

TEST_F(PeerscoutProcess, TheFirstPassEndsAfterTheStartWaitAPauseAndAWindow) {
  auto bus = buspeers::PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  auto avahi = buspeers::AvahiPair::Start(**bus);
  ASSERT_TRUE(avahi) << avahi.error().Text();
  ASSERT_TRUE((*avahi)->Publish({.name = "amp-1", .host = "amp-1", .address = "10.250.0.91", .port = 4569, .txt = {}}));
  const int port = progtest::FreePort();
  const auto started = std::chrono::steady_clock::now();
  progtest::Program program({PEERSCOUT_BINARY, "-port", std::to_string(port)}, progtest::NextRunFiles(folder_.Root()),
                            (*bus)->Env());
  ASSERT_TRUE(progtest::WaitForPort(port)) << program.Err();
  auto stub = PeerscoutService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + 90s);
  auto reader = stub->SubscribeDiscovered(&context, EmptyMessage());
  DiscoveryResult first;
  ASSERT_TRUE(reader->Read(&first)) << program.Err() << (*avahi)->Logs();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(first.devices_size(), 1);
  EXPECT_EQ(first.devices(0).ip(), "10.250.0.91");
  // 20 s before the bus, a 2 s pause, a browse window of 21 empty polls of 100 ms: about 24.1 s.
  EXPECT_GE(elapsed, 24s);
  EXPECT_LE(elapsed, 34s);
  EXPECT_NE(program.Err().find("[INFO] Waiting 20 seconds to start Avahi bindings"), std::string::npos);
  EXPECT_NE(program.Err().find("[INFO] Service found : amp-1.local"), std::string::npos) << program.Err();
  context.TryCancel();
  program.Stop(SIGTERM);
}

}  // namespace
}  // namespace peerscout
