// The built gateway chooses one network area by the board in its amplifier file: the netwarden
// area on the i.MX8 board, the network manager's area on any other and when the file cannot be
// read. The other area's routes do not exist there.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_client.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "standins/netkeeper.h"
#include "standins/netwarden.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::HttpClient;

TEST(NetworkPlatformTest, ExactlyOneNetworkAreaReachesItsDaemon) {
  progtest::TempFolder folder;
  const std::string imx8 = folder.Put("imx8.json", R"({"platform":"imx8"})");
  const std::string rpi4 = folder.Put("rpi4.json", R"({"platform":"rpi4"})");
  const struct {
    std::string amplifier_file;
    bool netwarden;
  } cases[] = {
      {imx8, true},
      {rpi4, false},
      {folder.PathOf("none.json"), false},
  };
  for (const auto& c : cases) {
    standins::Netkeeper netkeeper;
    standins::Netwarden netwarden;
    const int port = progtest::FreePort();
    progtest::Program gateway(SERPIOGATE_BINARY, {"-port", std::to_string(port), "-static", folder.Root()},
                              progtest::NextRunFiles(folder.Root()),
                              {{"AMPLIFIER_CONFIGURATION_FILE_PATH", c.amplifier_file},
                               {"NETKEEPER_GRPC_SERVER_URL", netkeeper.Address()},
                               {"NETWARDEN_GRPC_SERVER_URL", netwarden.Address()}});
    ASSERT_TRUE(progtest::WaitForPort(port, 30s)) << c.amplifier_file << "\n" << gateway.Err();
    auto client = HttpClient::Connect(port);
    ASSERT_TRUE(client) << client.error().Text();

    auto chosen = client->Request("GET", c.netwarden ? "/netwarden/hostname" : "/network/hostname");
    auto other = client->Request("GET", c.netwarden ? "/network/hostname" : "/netwarden/hostname");
    ASSERT_TRUE(chosen && other) << c.amplifier_file;
    EXPECT_EQ(chosen->status, 200) << c.amplifier_file;
    EXPECT_EQ(chosen->body, c.netwarden ? R"({"Value":"amplifier"})" : R"({"Hostname":"amplifier"})") << c.amplifier_file;
    EXPECT_EQ(other->status, 404) << c.amplifier_file << " " << other->body;
    EXPECT_EQ(netwarden.fake().CallCount("/netwarden.NetwardenService/GetHostname"), c.netwarden ? 1 : 0);
    EXPECT_EQ(netkeeper.fake().CallCount("/netkeeper.ServiceManager/GetHostname"), c.netwarden ? 0 : 1);
  }
}

}  // namespace
}  // namespace serpiogate
