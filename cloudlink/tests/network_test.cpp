// The network back-ends against a fake ConnMan network manager and the netwarden stand-in.

#include <gmock/gmock.h>
#include <google/protobuf/empty.pb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "basekit/format.h"
#include "fakegrpc/fake_server.h"
#include "netservices.pb.h"
#include "netwarden.pb.h"
#include "network/netkeeper_client.h"
#include "network/netwarden_client.h"
#include "progtest/temp_folder.h"
#include "sections/readers.h"
#include "standins/netwarden.h"
#include "support.h"
#include "technology.pb.h"

namespace cloudlink {
namespace {

using ::testing::HasSubstr;

// Runs both INetworkClient implementations against gRPC servers in the same process and compares
// their answers as text. Describe turns a result or its error into one string, so a table row
// needs only a setup, a call and the expected text. The servers, log and client are built anew for
// each row of the first two tables, so no call count or log line leaks between rows. The last test
// picks the back-end through NewNetworkClient, with environment variables pointing at the local
// servers.
constexpr const char* kListServices = "/netkeeper.ServiceManager/ListServices";
constexpr const char* kListTechnologies = "/netkeeper.TechnologyManager/ListTechnologies";
constexpr const char* kNetkeeperHostname = "/netkeeper.ServiceManager/SetHostname";
constexpr const char* kNetwardenHostname = "/netwarden.NetwardenService/SetHostname";

netkeeper::Service KeeperService(const char* type, const char* state, const char* mac, const char* ip) {
  netkeeper::Service service;
  service.set_type(type);
  service.set_state(state);
  service.mutable_ethernet()->set_address(mac);
  service.mutable_ipv4()->set_address(ip);
  service.mutable_ipv4()->set_netmask("255.255.255.0");
  service.mutable_ipv4()->set_method("dhcp");
  return service;
}

// Keeps the order of the list, which the "first service" cases depend on. The list is taken by
// value so that its elements can be moved out.
netkeeper::Services KeeperServices(std::vector<netkeeper::Service> list) {
  netkeeper::Services services;
  for (auto& service : list) *services.add_services() = std::move(service);
  return services;
}

// The powered "Wired" entry comes first, so a client that took the first entry instead of
// searching by name would answer with the wrong power state and no access point name. The
// identifier is set with tethering off too, which is why client mode still shows "amp-ap".
netkeeper::Technologies WifiTechnology(bool powered, bool tethering, const char* name) {
  netkeeper::Technologies technologies;
  auto* ethernet = technologies.add_technologies();
  ethernet->set_name("Wired");
  ethernet->set_powered(true);
  auto* wifi = technologies.add_technologies();
  wifi->set_name(name);
  wifi->set_powered(powered);
  wifi->set_tethering(tethering);
  wifi->set_tethering_identifier("amp-ap");
  return technologies;
}

// Empty fields leave their separators behind: an empty NetworkInfo becomes three spaces, and an
// empty APName leaves a trailing space, as in "false client ".
template <class T>
std::string Describe(const basekit::Result<T>& result) {
  if (!result) return "error: " + result.error().Text();
  // The two result types have different fields, so the choice must be made at compile time; with a
  // plain if, both branches would have to compile for each type.
  if constexpr (std::is_same_v<T, NetworkInfo>) {
    return basekit::Format("%s %s %s %s", result->MAC, result->Ip, result->Netmask, result->Method);
  } else {
    return basekit::Format("%t %s %s", result->Power, result->Mode, result->APName);
  }
}

TEST(NetworkClientTest, EachBackEndReadsItsDaemonsFacts) {
  enum Backend { kNetkeeper, kNetwarden };
  struct Case {
    const char* name;
    Backend backend;
    // Receives both servers, although a row prepares at most one of them, so that all rows share
    // one signature.
    std::function<void(fakegrpc::FakeServer& keeper, standins::Netwarden& warden)> arrange;
    // Returns text because the client calls have different result types and could not share a
    // column otherwise.
    std::function<std::string(INetworkClient&)> act;
    std::string want;
    bool logs_list_failure = false;  // "Cannot list network services : ..."
  };
  const auto ethernet = [](INetworkClient& client) { return Describe(client.GetEthernetInfo()); };
  const auto wifi = [](INetworkClient& client) { return Describe(client.GetWifiInfo()); };
  const auto wifi_state = [](INetworkClient& client) { return Describe(client.GetWifiState()); };
  const auto keeper_services = [](std::vector<netkeeper::Service> list) {
    // The list is captured by value because the argument is gone by the time the row's setup runs.
    return [list](fakegrpc::FakeServer& keeper, standins::Netwarden&) { keeper.Reply(kListServices, KeeperServices(list)); };
  };
  const auto nothing = [](fakegrpc::FakeServer&, standins::Netwarden&) {};
  const Case cases[] = {
      {"ethernet: the first ethernet service", kNetkeeper,
       keeper_services({KeeperService("wifi", "ready", "w", "10.0.0.9"), KeeperService("ethernet", "idle", "e1", "10.0.0.2"),
                        KeeperService("ethernet", "ready", "e2", "10.0.0.3")}),
       ethernet, "e1 10.0.0.2 255.255.255.0 dhcp"},
      {"ethernet: none", kNetkeeper, keeper_services({KeeperService("wifi", "ready", "w", "10.0.0.9")}), ethernet,
       "error: ethernet service not found"},
      {"ethernet: without its parts", kNetkeeper,
       keeper_services({[] {
         // Only the type is set. The getters of the unset ethernet and ipv4 parts give protobuf
         // defaults, so the client must answer with empty fields and not with an error.
         netkeeper::Service bare;
         bare.set_type("ethernet");
         return bare;
       }()}),
       ethernet, "   "},
      {"ethernet: the list fails", kNetkeeper,
       [](fakegrpc::FakeServer& keeper, standins::Netwarden&) { keeper.Fail(kListServices, grpc::StatusCode::UNAVAILABLE, "down"); },
       ethernet, "error: rpc error: code = Unavailable desc = down", true},
      {"wifi: an idle service is not it", kNetkeeper, keeper_services({KeeperService("wifi", "idle", "w", "10.0.0.9")}),
       wifi, "error: wifi service not found"},
      {"wifi: the first ready one", kNetkeeper,
       keeper_services({KeeperService("wifi", "idle", "w1", "10.0.0.8"), KeeperService("wifi", "ready", "w2", "10.0.0.9")}),
       wifi, "w2 10.0.0.9 255.255.255.0 dhcp"},
      {"wifi state: tethering is hotspot", kNetkeeper,
       [](fakegrpc::FakeServer& keeper, standins::Netwarden&) { keeper.Reply(kListTechnologies, WifiTechnology(true, true, "WiFi")); },
       wifi_state, "true hotspot amp-ap"},
      {"wifi state: client", kNetkeeper,
       [](fakegrpc::FakeServer& keeper, standins::Netwarden&) { keeper.Reply(kListTechnologies, WifiTechnology(false, false, "WiFi")); },
       wifi_state, "false client amp-ap"},
      {"wifi state: no WiFi technology", kNetkeeper,
       [](fakegrpc::FakeServer& keeper, standins::Netwarden&) { keeper.Reply(kListTechnologies, WifiTechnology(true, false, "wifi")); },
       wifi_state, "error: wifi service not found"},
      {"wifi state: the list fails", kNetkeeper,
       [](fakegrpc::FakeServer& keeper, standins::Netwarden&) {
         // This row leaves logs_list_failure false, so a failing technology list must reach the
         // caller without an [ERROR] line, unlike a failing service list.
         keeper.Fail(kListTechnologies, grpc::StatusCode::UNKNOWN, "no manager");
       },
       wifi_state, "error: rpc error: code = Unknown desc = no manager"},
      {"lan3 with an address", kNetwarden, nothing, ethernet, "02:00:00:00:00:03 192.168.1.50 255.255.255.0 dhcp"},
      {"lan3 without IPv4", kNetwarden,
       [](fakegrpc::FakeServer&, standins::Netwarden& warden) {
         // Removing the addresses empties the whole answer, the MAC included, and it still counts
         // as a success.
         warden.Edit([](standins::Netwarden::State& state) {
           for (auto& service : state.services) service.mutable_ipv4()->clear_addresses();
         });
       },
       ethernet, "   "},
      {"netwarden: the list fails", kNetwarden,
       [](fakegrpc::FakeServer&, standins::Netwarden& warden) {
         warden.fake().FailOnce("/netwarden.NetwardenService/ListServices", grpc::StatusCode::UNAVAILABLE, "down");
       },
       ethernet, "error: rpc error: code = Unavailable desc = down", true},
      {"netwarden has no wifi", kNetwarden, nothing, wifi, "   "},
      {"netwarden wifi is unpowered client mode", kNetwarden, nothing, wifi_state, "false client "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakegrpc::FakeServer keeper;
    standins::Netwarden warden;
    c.arrange(keeper, warden);
    testing::LogLines log;
    // Declared after the servers and the log, so it is destroyed before them and never outlives
    // the logger or the address it was given.
    std::unique_ptr<INetworkClient> client;
    if (c.backend == kNetkeeper) {
      client = NewNetkeeperClient(keeper.Address(), log.logger());
    } else {
      client = NewNetwardenClient(warden.Address(), log.logger());
    }
    EXPECT_EQ(c.act(*client), c.want);
    if (c.logs_list_failure) {
      // substr(7) cuts the "error: " that Describe put in front, leaving the error text that the
      // log line must carry.
      EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot list network services : " + c.want.substr(7)));
    } else {
      EXPECT_THAT(log.All(), ::testing::Not(HasSubstr("[ERROR]")));
    }
  }
}

// A refused name must not reach either daemon, which the call counts prove; an accepted one must
// arrive unchanged at both.
TEST(NetworkClientTest, HostNamesAreCheckedBeforeAnyCall) {
  struct Case {
    std::string hostname;
    bool sent;
  };
  // The length limit is tested on both sides: 255 characters pass and 256 do not. A trailing dot
  // and the empty name are refused as well.
  const Case cases[] = {
      {"amp-1", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"amp-1.", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Traces the length, since the names run up to 256 characters.
    SCOPED_TRACE(c.hostname.size());
    fakegrpc::FakeServer keeper;
    standins::Netwarden warden;
    testing::LogLines log;
    auto netkeeper = NewNetkeeperClient(keeper.Address(), log.logger());
    auto netwarden = NewNetwardenClient(warden.Address(), log.logger());
    // The casts give both pointers one common type, which the braced list needs for its elements.
    for (INetworkClient* client : {static_cast<INetworkClient*>(netkeeper.get()), static_cast<INetworkClient*>(netwarden.get())}) {
      auto set = client->SetHostname(c.hostname);
      EXPECT_EQ(set.has_value(), c.sent);
      if (!c.sent) {
        EXPECT_EQ(set.error().Text(), "string " + c.hostname + " is not a valid hostname");
      }
    }
    // Each daemon has its own server, so one accepted name means one call at each, not two at one.
    EXPECT_EQ(keeper.CallCount(kNetkeeperHostname), c.sent ? 1 : 0);
    EXPECT_EQ(warden.fake().CallCount(kNetwardenHostname), c.sent ? 1 : 0);
    if (c.sent) {
      EXPECT_EQ(keeper.Requests<netkeeper::Hostname>(kNetkeeperHostname)[0].hostname(), c.hostname);
      EXPECT_EQ(warden.Snapshot().hostname, c.hostname);
    }
    // Compares the whole log, so neither a successful nor a refused host name may add a line. The
    // order follows from building the Netkeeper client first.
    EXPECT_EQ(log.All(), "[INFO] Built new Netkeeper client\n[INFO] Built new Netwarden client\n");
  }
}

// Uses a valid name, so the error comes from the daemon and not from the check made before the
// call.
TEST(NetworkClientTest, AFailedHostNameIsLogged) {
  standins::Netwarden warden;
  warden.fake().FailOnce(kNetwardenHostname, grpc::StatusCode::UNKNOWN, "busy");
  testing::LogLines log;
  auto client = NewNetwardenClient(warden.Address(), log.logger());
  EXPECT_FALSE(client->SetHostname("amp-2"));
  EXPECT_THAT(log.All(), HasSubstr("[ERROR] Cannot set hostname to amp-2 : rpc error: code = Unknown desc = busy\n"));
}

// Sets an address override for one test.
class AddressOverride {
 public:
  // Replaces a value that is already set. Only the pointer to the name is kept, so the name must
  // outlive the object, as a string literal does.
  AddressOverride(const char* name, const std::string& address) : name_(name) { ::setenv(name, address.c_str(), 1); }
  // Removes the variable instead of bringing back a previous value.
  ~AddressOverride() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// The two servers answer differently, so the text alone tells which back-end was chosen: "true
// client amp-ap" comes from the keeper and "false client " from the warden.
TEST(NetworkClientTest, TheBackEndFollowsThePlatform) {
  fakegrpc::FakeServer keeper;
  keeper.Reply(kListTechnologies, WifiTechnology(true, false, "WiFi"));
  standins::Netwarden warden;
  // Both overrides are in place before a client is made, and they are undone before the servers go
  // away, because they are declared after them.
  AddressOverride keeper_address("NETKEEPER_GRPC_SERVER_URL", keeper.Address());
  AddressOverride warden_address("NETWARDEN_GRPC_SERVER_URL", warden.Address());
  struct Case {
    const char* amplifier;  // nullptr: no file
    const char* state;      // what GetWifiState answers, or the error
  };
  const Case cases[] = {
      {R"({"platform":"rpi4"})", "true client amp-ap"},
      {R"({"platform":"imx8"})", "false client "},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    progtest::TempFolder folder("cloudlink_network");
    if (c.amplifier) folder.Put("amplifier.json", c.amplifier);
    testing::LogLines log;
    SectionReaders readers(log.logger(), folder.Root());
    auto network = NewNetworkClient(readers, log.logger());
    // Without amplifier.json there is no platform to choose by, and no client may come back.
    ASSERT_EQ(network.has_value(), c.amplifier != nullptr);
    if (network) {
      EXPECT_EQ(Describe(network->GetWifiState()), c.state);
    }
  }
  // Of the three rows only rpi4 may ask the keeper, so the count over the whole loop is one.
  EXPECT_EQ(keeper.CallCount(kListTechnologies), 1);
}

}  // namespace
}  // namespace cloudlink
