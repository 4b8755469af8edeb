// The netwarden area against the network management daemon's stand-in: its route table (request,
// exact reply, the requests the daemon received), the record sent as the daemon's Service, the
// converted lists and the two websockets.

#include "areas/netwarden/netwarden_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "areas/netwarden/records.h"
#include "frame/docs.h"
#include "frame/marshal_proto.h"
#include "jsontext/reader.h"
#include "areas/standin_area.h"
#include "standins/netwarden.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;
using testing::WsClient;
using Case = testing::CallCase;

const std::string kServicesStream = "/netwarden.NetwardenService/ServicesStream";

class NetwardenTest : public ::testing::Test {
 protected:
  testing::StandinArea<netwarden_area::NetwardenController, standins::Netwarden> area_{"netwarden", "NETWARDEN"};
};

TEST_F(NetwardenTest, RoutesSendExactlyTheDaemonsRequests) {
  const std::string three_addresses =
      R"({"Name":"lan3","IPv4":{"Method":"manual","Addresses":[{"Address":"10.0.0.2","Netmask":"255.0.0.0"},)"
      R"({"Address":"10.0.0.3"},{"Address":"10.0.0.4","Netmask":"255.255.0.0"}],"Gateway":"10.0.0.1","Dns":["10.0.0.1"]},)"
      R"("Secrets":[{"Key":"psk","Value":"first words"},{"Key":"identity","Value":"crew"}],"Autoconnect":true})";
  const Case cases[] = {
      {"PUT", "/netwarden/bridge", "", 200, "", {"BridgeAdd{}"}},
      {"DELETE", "/netwarden/bridge", "", 200, "", {"BridgeRemove{}"}},
      {"PUT", "/netwarden/connection", three_addresses, 200, "",
       {R"(Connect{Name: "lan3" IPv4 { Method: "manual" Addresses { Address: "10.0.0.2" Netmask: "255.0.0.0" } )"
        R"(Addresses { Address: "10.0.0.3" } Addresses { Address: "10.0.0.4" Netmask: "255.255.0.0" } )"
        R"(Gateway: "10.0.0.1" Dns: "10.0.0.1" } Autoconnect: true )"
        R"(Secrets { Key: "psk" Value: "first words" } Secrets { Key: "identity" Value: "crew" }})"}},
      {"PUT", "/netwarden/connection", R"({"Name":"lan2","Ethernet":{"Method":"dhcp","Interface":"lan2","MTU":1500},)"
       R"("Domains":["a.example","b.example"],"Nameservers":["10.0.0.1"],"UUID":"u-1","LinkLocal":true})", 200, "",
       {R"(Connect{Name: "lan2" Ethernet { Method: "dhcp" Interface: "lan2" MTU: 1500 } Domains: "a.example" )"
        R"(Domains: "b.example" Nameservers: "10.0.0.1" UUID: "u-1" LinkLocal: true})"}},
      {"PUT", "/netwarden/connection", R"({"Name":"wlan9"})", 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = connection wlan9 not found"})", {R"(Connect{Name: "wlan9"})"}},
      {"PUT", "/netwarden/connection", R"({"Ethernet":{"MTU":"big"}})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field MTU of type int32"})", {}},
      {"DELETE", "/netwarden/connection", R"({"Name":"lan3","State":"ready"})", 200, "",
       {R"(Disconnect{Name: "lan3" State: "ready"})"}},
      {"DELETE", "/netwarden/connection", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"PUT", "/netwarden/gateway", "", 200, "", {"GatewayAdd{}"}},
      {"DELETE", "/netwarden/gateway", "", 200, "", {"GatewayRemove{}"}},
      {"GET", "/netwarden/hostname", "", 200, R"({"Value":"amplifier"})", {"GetHostname{}"}},
      {"PUT", "/netwarden/hostname", R"({"Hostname":"stage"})", 200, "", {R"(SetHostname{Hostname: "stage"})"}},
      {"PUT", "/netwarden/hostname", "{}", 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = host name cannot be empty"})", {"SetHostname{}"}},
      {"PUT", "/netwarden/hostname", "x", 400,
       R"({"status":400,"msg":"json: parse error at line 1, column 1: syntax error while parsing value - invalid literal"})", {}},
      {"PUT", "/netwarden/link-local", R"({"Value":false})", 200, "", {"LinkLocal{}"}},
      {"PUT", "/netwarden/link-local", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"DELETE", "/netwarden/reset", "", 200, "", {"Reset{}"}},
  };
  for (const auto& c : cases) area_.Check(c);
  const auto state = area_.standin().Snapshot();
  EXPECT_EQ(state.hostname, "stage");
  EXPECT_FALSE(state.link_local);
  EXPECT_EQ(state.port_mode, "single");
  // There is no version-2 group and no scan route.
  EXPECT_EQ(area_.Serve("GET", "/v2/netwarden/hostname").status, 404);
  EXPECT_EQ(area_.Serve("PUT", "/netwarden/scan").status, 404);
  EXPECT_EQ(area_.Made(), std::vector<std::string>{});
}

TEST(NetwardenRecordTest, AbsentMessagesStayAbsentAndListsKeepTheirOrder) {
  const struct {
    std::string body;
    std::string service;
  } cases[] = {
      {"{}", ""},
      {R"({"Name":"lan2","Domains":null,"Nameservers":[],"Secrets":null})", R"(Name: "lan2")"},
      {R"({"IPv4":{}})", "IPv4 { }"},
      {R"({"Ethernet":{},"IPv4":{"Addresses":[{},{"Address":"a"}]}})",
       R"(Ethernet { } IPv4 { Addresses { } Addresses { Address: "a" } })"},
      {R"({"ipv4":{"dns":["d2","d1"]},"secrets":[{"key":"k","value":"v"}]})",
       R"(IPv4 { Dns: "d2" Dns: "d1" } Secrets { Key: "k" Value: "v" })"},
  };
  for (const auto& c : cases) {
    netwarden_area::NetwardenServiceDto record;
    ASSERT_TRUE(jsontext::Unmarshal(c.body, record)) << c.body;
    const auto service = netwarden_area::serviceDtoToGrpcService(record);
    EXPECT_EQ(service.ShortDebugString(), c.service) << c.body;
    EXPECT_EQ(service.has_ethernet(), record.Ethernet.has_value()) << c.body;
    EXPECT_EQ(service.has_ipv4(), record.IPv4.has_value()) << c.body;
  }
}

TEST_F(NetwardenTest, ListsAnswerConvertedAndTheRelaysInTheDirectForm) {
  auto services = WsClient({"read", area_.Listen("/netwarden/ws/services"), "2", "1"});
  auto technologies = WsClient({"read", area_.Listen("/netwarden/ws/technologies"), "2", "1"});
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 4; }));
  area_.standin().Edit([](standins::Netwarden::State& s) {
    s.services.resize(1);
    s.services[0].clear_ethernet();
    s.services[0].add_secrets()->set_key("psk");
    s.services[0].mutable_secrets(0)->set_value("words");
    s.technologies.resize(1);
    s.technologies[0].set_powered(false);
  });
  const std::string direct_services =
      R"({"Services":[{"Name":"lan2","Type":"ethernet","State":"idle","IPv4":{"Method":"dhcp"},"Autoconnect":true,)"
      R"("UUID":"00000000-0000-4000-8000-000000000002","Secrets":[{"Key":"psk","Value":"words"}],"LinkLocal":true}]})";
  const std::string direct_technologies =
      R"({"Technologies":[{"Name":"lan2","Type":"ethernet","Mac":"02:00:00:00:00:02","Mtu":1500}]})";
  area_.Check({"GET", "/netwarden/services", "", 200,
               R"({"Services":[{"Autoconnect":true,"Domains":[],"Ethernet":null,)"
               R"("IPv4":{"Addresses":[],"Dns":[],"Gateway":"","Method":"dhcp"},"LinkLocal":true,"Name":"lan2",)"
               R"("Nameservers":[],"Secrets":[{"Key":"psk","Value":"words"}],"State":"idle","Type":"ethernet",)"
               R"("UUID":"00000000-0000-4000-8000-000000000002"}]})",
               {"ListServices{}"}});
  area_.Check({"GET", "/netwarden/technologies", "", 200,
               R"({"Technologies":[{"Addresses":[],"Connected":false,"Gateway":"","Mac":"02:00:00:00:00:02","Mtu":1500,)"
               R"("Name":"lan2","Powered":false,"Routes":[],"Tethering":false,"TetheringIdentifier":"",)"
               R"("TetheringPassphrase":"","Type":"ethernet","WiredPropertiesCarrier":false}]})",
               {"ListTechnologies{}"}});

  auto services_read = services.get();
  auto technologies_read = technologies.get();
  ASSERT_TRUE(services_read && technologies_read);
  ASSERT_EQ(services_read->exit_status, 0) << services_read->out << services_read->err;
  ASSERT_EQ(technologies_read->exit_status, 0) << technologies_read->out << technologies_read->err;
  for (const char client : {'0', '1'}) {
    EXPECT_EQ(testing::MessagesOf(services_read->out, client), std::vector<std::string>{direct_services});
    EXPECT_EQ(testing::MessagesOf(technologies_read->out, client), std::vector<std::string>{direct_technologies});
  }
}

TEST_F(NetwardenTest, EmptyRepliesHaveTheirOwnForms) {
  area_.standin().Edit([](standins::Netwarden::State& s) {
    s.services.clear();
    s.technologies.clear();
    s.hostname.clear();
  });
  area_.Check({"GET", "/netwarden/hostname", "", 200, R"({"Value":""})", {"GetHostname{}"}});
  area_.Check({"GET", "/netwarden/services", "", 200, R"({"Services":[]})", {"ListServices{}"}});
  area_.Check({"GET", "/netwarden/technologies", "", 200, R"({"Technologies":[]})", {"ListTechnologies{}"}});
}

TEST_F(NetwardenTest, TheRelaysFollowTheDaemonAfterItStartsAgain) {
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kServicesStream, 1));
  area_.RestartStandin();
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kServicesStream, 1, 15s));
  auto client = WsClient({"read", area_.Listen("/netwarden/ws/services"), "1", "1"});
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 1; }));
  area_.Check({"DELETE", "/netwarden/connection", R"({"Name":"lan3"})", 200, "", {R"(Disconnect{Name: "lan3"})"}});
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const auto messages = testing::MessagesOf(finished->out, '0');
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(R"({"Name":"lan3","Type":"ethernet","State":"idle")"), std::string::npos) << messages[0];
}

TEST_F(NetwardenTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  const auto routes = area_.router().Routes();
  ASSERT_EQ(routes.size(), 14u);
  EXPECT_EQ(routes[0]->pattern, "/netwarden/bridge");
  EXPECT_EQ(routes[11]->pattern, "/netwarden/technologies");
  EXPECT_EQ(routes[12]->pattern, "/netwarden/ws/services");
  EXPECT_EQ(routes[13]->pattern, "/netwarden/ws/technologies");
  const auto doc = nlohmann::json::parse(ReadDoc(area_.router(), GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(area_.router(), doc), std::vector<std::string>{});
}

}  // namespace
}  // namespace serpiogate
