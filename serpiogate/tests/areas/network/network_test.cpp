// The network area over the network manager, against its stand-in: both route forms (request,
// exact reply, the requests the manager received), the direct and converted forms of its lists,
// and the two websockets.

#include "areas/network/netkeeper_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frame/docs.h"
#include "frame/marshal_proto.h"
#include "areas/standin_area.h"
#include "standins/netkeeper.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;
using testing::WsClient;
using Case = testing::CallCase;

constexpr const char* kWired = "ethernet_020000000001_cable";
const std::string kSubscribeServices = "/netkeeper.ServiceManager/SubscribeServices";
const std::string kSubscribeTechnologies = "/netkeeper.TechnologyManager/SubscribeTechnologies";

class NetworkTest : public ::testing::Test {
 protected:
  testing::StandinArea<network::NetkeeperController, standins::Netkeeper> area_{"network", "NETKEEPER"};
};

// One service with nested messages and lists, the only one the manager lists.
netkeeper::Service NestedService() {
  // What stays unset matters as much as what is set: the direct form leaves such fields out, while
  // the converted form writes them as null, "", false or []. Setting one more field here changes
  // both expected texts in the test of the lists.
  netkeeper::Service service;
  service.set_name("Home");
  service.set_type("wifi");
  service.set_state("ready");
  service.add_security("psk");
  service.set_strength(70);
  // mutable_ethernet creates the nested message on first use, which makes it present. So the
  // converted form shows ethernet with its address and method as "", while IPv6, never touched
  // here, is null there.
  service.mutable_ethernet()->set_interface("wlan0");
  service.mutable_ethernet()->set_mtu(1500);
  service.mutable_ipv4()->set_method("dhcp");
  service.mutable_ipv4()->set_address("10.0.0.5");
  service.add_nameservers("10.0.0.1");
  service.add_nameservers("10.0.0.2");
  service.set_id("wifi_home");
  return service;
}

// The rows share one manager and build on one another: the hostname reads "amplifier", is set to
// "stage-left", and then reads "stage-left". Moving or dropping a row can break later ones. An
// empty call list marks a body refused with 400 before anything reached the manager; a 500 row
// still lists its call, because there the refusal came from the manager.
TEST_F(NetworkTest, LegacyRoutesSendExactlyTheManagersRequests) {
  const std::string wired = kWired;
  // The call texts leave out fields at their zero value. So {"method":"Manual"} shows no method at
  // all: the capital M misses the table, DHCP is taken, and DHCP is the zero value; "manual" shows
  // method: MANUAL. The row with the refused hostname needs the j delimiter, since its message
  // holds a closing parenthesis followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {"GET", "/network/hostname", "", 200, R"({"Hostname":"amplifier"})", {"GetHostname{}"}},
      {"PUT", "/network/hostname/stage-left", "", 200, "", {R"(SetHostname{Hostname: "stage-left"})"}},
      {"GET", "/network/hostname", "", 200, R"({"Hostname":"stage-left"})", {"GetHostname{}"}},
      {"PUT", "/network/hostname/bad_name", "", 500,
       R"j({"status":500,"msg":"rpc error: code = Unknown desc = hostname is not valid (invalid character '_')"})j",
       {R"(SetHostname{Hostname: "bad_name"})"}},
      // The method table: exact and case-sensitive, anything else DHCP; never a DNS server.
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"method":"Manual","address":"10.0.0.9"})", 200, "",
       {R"(SetIPv4Config{id: ")" + wired + R"(" address: "10.0.0.9"})"}},
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"method":"off"})", 200, "",
       {R"(SetIPv4Config{id: ")" + wired + R"(" method: OFF})"}},
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"address":"10.0.0.9"})", 200, "",
       {R"(SetIPv4Config{id: ")" + wired + R"(" address: "10.0.0.9"})"}},
      {"PUT", "/network/services/config/ipv4/" + wired,
       R"({"method":"manual","address":"10.0.0.9","netmask":"255.0.0.0","gateway":"10.0.0.1"})", 200, "",
       {R"(SetIPv4Config{id: ")" + wired +
        R"(" method: MANUAL address: "10.0.0.9" netmask: "255.0.0.0" gateway: "10.0.0.1"})"}},
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"method":"auto"})", 200, "",
       {R"(SetIPv4Config{id: ")" + wired + R"(" method: AUTO})"}},
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"method":"manual","address":"nowhere"})", 500,
       R"({"status":500,"msg":"rpc error: code = InvalidArgument desc = Invalid ip"})",
       {R"(SetIPv4Config{id: ")" + wired + R"(" method: MANUAL address: "nowhere"})"}},
      {"PUT", "/network/services/config/ipv4/" + wired, R"({"method":1})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field method of type string"})", {}},
      {"PUT", "/network/services/connect/wifi_020000000002_486f6d65_managed_psk", R"({"Password":"secret phrase"})",
       200, "", {R"(Connect{id: "wifi_020000000002_486f6d65_managed_psk" password: "secret phrase"})"}},
      {"PUT", "/network/services/connect/x", "", 400, R"({"status":400,"msg":"EOF"})", {}},
      {"PUT", "/network/services/connect/nothing-here", "{}", 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = service nothing-here not found"})",
       {R"(Connect{id: "nothing-here"})"}},
      {"PUT", "/network/services/disconnect/" + wired, "", 200, "", {R"(Disconnect{id: ")" + wired + R"("})"}},
      {"PUT", "/network/services/remove/" + wired, "", 200, "", {R"(Remove{id: ")" + wired + R"("})"}},
      {"PUT", "/network/services/remove/gone", "", 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = service gone not found"})", {R"(Remove{id: "gone"})"}},
      {"PUT", "/network/technologies/ethernet/enable", "", 200, "", {R"(Enable{name: "Wired"})"}},
      {"PUT", "/network/technologies/ethernet/disable", "", 200, "", {R"(Disable{name: "Wired"})"}},
      {"GET", "/network/technologies/macs", "", 200,
       R"({"macs":[{"name":"eth0","hardwareAddr":"02:00:00:00:00:01","rxMb":12,"txMb":3},)"
       R"({"name":"wlan0","hardwareAddr":"02:00:00:00:00:02"}]})",
       {"GetMACAddresses{}"}},
      {"PUT", "/network/technologies/wifi/enable", "", 200, "", {R"(Enable{name: "WiFi"})"}},
      {"PUT", "/network/technologies/wifi/disable", "", 200, "", {R"(Disable{name: "WiFi"})"}},
      {"PUT", "/network/technologies/wifi/apmode/enable", "", 200, "", {"EnableAPMode{}"}},
      {"PUT", "/network/technologies/wifi/apmode/disable", "", 200, "", {"DisableAPMode{}"}},
      // The legacy settings carry no prefix.
      {"PUT", "/network/technologies/wifi/apmode/settings", R"({"name":"Stage","password":"pass phrase 1"})", 200, "",
       {R"(SetAPInfo{Name: "Stage" Pwd: "pass phrase 1"})"}},
      {"GET", "/network/technologies/wifi/apmode/settings", "", 200,
       R"({"Name":"AMP-Stage","Pwd":"pass phrase 1","Prefix":"AMP-"})", {"GetAPWifiInfo{}"}},
      {"PUT", "/network/technologies/wifi/apmode/settings", "[]", 400,
       R"({"status":400,"msg":"json: cannot unmarshal array into value of type object"})", {}},
      {"PUT", "/network/technologies/wifi/scan", "", 200, "", {"Scan{}"}},
      {"GET", "/network/technologies/forwarding", "", 200, R"({"Value":false})", {"GetIpv4Forwarding{}"}},
      {"PUT", "/network/technologies/forwarding", R"({"Value":true})", 200, "", {"SetIpv4Forwarding{Value: true}"}},
      {"GET", "/network/technologies/forwarding", "", 200, R"({"Value":true})", {"GetIpv4Forwarding{}"}},
  };
  // Check compares the calls of one request, not those since the start: the second hostname read
  // expects a single GetHostname{} although the first row already made one.
  for (const auto& c : cases) area_.Check(c);
  // What was set reads back from the manager.
  const auto state = area_.standin().Snapshot();
  // Still the accepted name: the later PUT of bad_name was refused and left this one in place.
  EXPECT_EQ(state.hostname, "stage-left");
  EXPECT_TRUE(state.forwarding);
  EXPECT_EQ(state.services.size(), 4u);  // the scan found "Cafe"
}

// The second form takes a service id from the query and the hostname from the body, where the
// legacy routes take both from the path. Its replies are reshaped too: rxMb 12 becomes "Rx":12,
// and wlan0, for which the legacy answer shows no counters, gets "Rx":0 and "Tx":0.
TEST_F(NetworkTest, VersionTwoRoutesSendExactlyTheManagersRequests) {
  // An absent key does not mean the same on every route. For the technologies {} reads as Value
  // false and disables Wi-Fi; for the access point {} and null make no call, while an explicit
  // false calls DisableAPMode. The dns list becomes one dns entry per element, in order. The row
  // with id=s shows the address "a" passed on as it stands, with the judgement left to the
  // manager.
  const Case cases[] = {
      {"GET", "/v2/network/hostname", "", 200, R"({"Value":"amplifier"})", {"GetHostname{}"}},
      {"PUT", "/v2/network/hostname", R"({"Value":"foh"})", 200, "", {R"(SetHostname{Hostname: "foh"})"}},
      {"PUT", "/v2/network/hostname", R"({"Value":7})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Value of type string"})", {}},
      {"GET", "/v2/network/interfaces", "", 200,
       R"([{"Name":"eth0","Mac":"02:00:00:00:00:01","Rx":12,"Tx":3},{"Name":"wlan0","Mac":"02:00:00:00:00:02","Rx":0,"Tx":0}])",
       {"GetMACAddresses{}"}},
      {"PUT", "/v2/network/services/connect?id=wifi_020000000002_4f6666696365_managed_psk", R"({"Password":"p"})", 200,
       "", {R"(Connect{id: "wifi_020000000002_4f6666696365_managed_psk" password: "p"})"}},
      {"PUT", "/v2/network/services/connect?id=" + std::string(kWired), "{", 400,
       R"({"status":400,"msg":"json: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"})", {}},
      // A missing id goes as the empty text: the manager finds no service.
      {"PUT", "/v2/network/services/connect", "{}", 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = service  not found"})", {"Connect{}"}},
      {"PUT", "/v2/network/services/disconnect?id=" + std::string(kWired), "", 200, "",
       {R"(Disconnect{id: ")" + std::string(kWired) + R"("})"}},
      {"PUT", "/v2/network/services/ipv4?id=s", R"({"method":"manual","address":"a","dns":["d1","d2"]})", 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = service s not found"})",
       {R"(SetIPv4Config{id: "s" method: MANUAL address: "a" dns: "d1" dns: "d2"})"}},
      {"PUT", "/v2/network/services/ipv4?id=" + std::string(kWired),
       R"({"method":"manual","address":"10.0.0.9","dns":["10.0.0.1","10.0.0.2"]})", 200, "",
       {R"(SetIPv4Config{id: ")" + std::string(kWired) + R"(" method: MANUAL address: "10.0.0.9" dns: "10.0.0.1" dns: "10.0.0.2"})"}},
      {"PUT", "/v2/network/services/ipv4?id=" + std::string(kWired), R"({"method":"DHCP","dns":"10.0.0.1"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field dns of type array"})", {}},
      {"DELETE", "/v2/network/services/remove?id=" + std::string(kWired), "", 200, "",
       {R"(Remove{id: ")" + std::string(kWired) + R"("})"}},
      {"PUT", "/v2/network/technologies/ethernet", R"({"Value":false})", 200, "", {R"(Disable{name: "Wired"})"}},
      {"PUT", "/v2/network/technologies/ethernet", R"({"Value":true})", 200, "", {R"(Enable{name: "Wired"})"}},
      {"PUT", "/v2/network/technologies/wifi", R"({"Value":true})", 200, "", {R"(Enable{name: "WiFi"})"}},
      {"PUT", "/v2/network/technologies/wifi", "{}", 200, "", {R"(Disable{name: "WiFi"})"}},
      // The access point: each key when given, the switch first.
      {"PUT", "/v2/network/technologies/wifi/ap", "{}", 200, "", {}},
      {"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":null,"Settings":null})", 200, "", {}},
      {"PUT", "/v2/network/technologies/wifi/ap", R"({"Settings":{"Name":"x"},"Enabled":false})", 200, "",
       {"DisableAPMode{}", R"(SetAPInfo{Name: "x"})"}},
      {"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":true})", 200, "", {"EnableAPMode{}"}},
      {"PUT", "/v2/network/technologies/wifi/ap", R"({"Settings":{"Name":"Hall","Password":"pp","Prefix":"P-"}})", 200,
       "", {R"(SetAPInfo{Name: "Hall" Pwd: "pp" Prefix: "P-"})"}},
      {"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":"yes"})", 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Enabled of type bool"})", {}},
      {"GET", "/v2/network/technologies/wifi/ap", "", 200, R"({"Name":"AMP-Hall","Password":"pp","Prefix":"AMP-"})",
       {"GetAPWifiInfo{}"}},
      {"PUT", "/v2/network/technologies/wifi/scan", "", 200, "", {"Scan{}"}},
  };
  // The order of the rows counts: the access point read expects "AMP-Hall" because an earlier row
  // set the name "Hall". The prefix "P-" sent with it does not show in that answer, which says
  // "AMP-".
  for (const auto& c : cases) area_.Check(c);
}

// The access point route makes up to two calls for one request, the switch and then the settings.
// Each half of this test fails one of them and pins what the manager has received by then. A
// failed call is logged as well, so it appears in the expected list.
TEST_F(NetworkTest, AFailedAccessPointSwitchSendsNoSettings) {
  area_.standin().fake().FailOnce("/netkeeper.TechnologyManager/DisableAPMode", grpc::StatusCode::UNKNOWN,
                                  "cannot find wifi technology");
  area_.Check({"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":false,"Settings":{"Name":"x"}})", 500,
               R"({"status":500,"msg":"rpc error: code = Unknown desc = cannot find wifi technology"})",
               {"DisableAPMode{}"}});
  // A failure of the settings after the switch answers 500 with the switch done.
  area_.standin().fake().FailOnce("/netkeeper.TechnologyManager/SetAPInfo", grpc::StatusCode::UNKNOWN, "busy");
  area_.Check({"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":true,"Settings":{"Name":"x"}})", 500,
               R"({"status":500,"msg":"rpc error: code = Unknown desc = busy"})",
               {"EnableAPMode{}", R"(SetAPInfo{Name: "x"})"}});
  EXPECT_TRUE(area_.standin().Snapshot().technologies[1].tethering());
}

// One service is read through both list routes and the websocket. The routes use the converted
// form, with unset fields written out and the keys sorted by byte value, capitals before small
// letters; the relay sends the direct form, which keeps another field order and drops what is
// unset.
TEST_F(NetworkTest, ListsAnswerInTheDirectAndConvertedFormsAndTheRelayInTheDirectForm) {
  // The last two arguments are the number of browsers and the number of messages each one reads
  // before it leaves. The client runs beside the test and its result is fetched later with get(),
  // so changes can be made while it listens.
  auto client = WsClient({"read", area_.Listen("/network/ws/services"), "1", "1"});
  // The browser has to be registered before the list changes. Joining does not bring it the
  // current list, so a change made too early would pass it by and it would wait for a message that
  // never comes.
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 1; }));
  area_.standin().Edit([](standins::Netkeeper::State& s) { s.services = {NestedService()}; });

  const std::string direct =
      R"({"services":[{"name":"Home","type":"wifi","state":"ready","security":["psk"],"strength":70,)"
      R"("ethernet":{"interface":"wlan0","MTU":1500},"IPv4":{"method":"dhcp","address":"10.0.0.5"},)"
      R"("nameservers":["10.0.0.1","10.0.0.2"],"id":"wifi_home"}]})";
  const std::string converted =
      R"({"IPv4":{"address":"10.0.0.5","gateway":"","method":"dhcp","netmask":""},"IPv4_configuration":null,)"
      R"("IPv6":null,"IPv6_configuration":null,"MDNS":false,"MDNS_configuration":false,"auto_connect":false,)"
      R"("domains":[],"domains_configuration":[],"error":"","ethernet":{"MTU":1500,"address":"","interface":"wlan0",)"
      R"("method":""},"favorite":false,"id":"wifi_home","immutable":false,"name":"Home",)"
      R"("nameservers":["10.0.0.1","10.0.0.2"],"nameservers_configuration":[],"provider":null,"proxy":null,)"
      R"("proxy_configuration":null,"roaming":false,"security":["psk"],"state":"ready","strength":70,)"
      R"("timeservers":[],"timeservers_configuration":[],"type":"wifi"})";
  // Both routes make the same ListServices call; the legacy one wraps the array in an object, the
  // second form answers with the bare array.
  area_.Check({"GET", "/network/services", "", 200, R"({"services":[)" + converted + "]}", {"ListServices{}"}});
  area_.Check({"GET", "/v2/network/services", "", 200, "[" + converted + "]", {"ListServices{}"}});

  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // '0' picks the messages of the first browser. Comparing the whole vector also proves that it
  // received one message and no more.
  EXPECT_EQ(testing::MessagesOf(finished->out, '0'), std::vector<std::string>{direct});
}

// With nothing to report the forms differ: the legacy hostname and macs drop the empty field and
// answer {}, the legacy lists keep their key with [], and the second form fills in "" or a bare
// [].
TEST_F(NetworkTest, EmptyRepliesHaveTheirOwnForms) {
  // Clearing the technologies also removes Wi-Fi, on which the last two rows rely: they expect the
  // manager's refusal as a 500, with the call logged.
  area_.standin().Edit([](standins::Netkeeper::State& s) {
    s.services.clear();
    s.technologies.clear();
    s.interfaces.clear();
    s.hostname.clear();
  });
  const Case cases[] = {
      {"GET", "/network/hostname", "", 200, "{}", {"GetHostname{}"}},
      {"GET", "/network/technologies/macs", "", 200, "{}", {"GetMACAddresses{}"}},
      {"GET", "/network/services", "", 200, R"({"services":[]})", {"ListServices{}"}},
      {"GET", "/network/technologies", "", 200, R"({"technologies":[]})", {"ListTechnologies{}"}},
      {"GET", "/v2/network/hostname", "", 200, R"({"Value":""})", {"GetHostname{}"}},
      {"GET", "/v2/network/interfaces", "", 200, "[]", {"GetMACAddresses{}"}},
      {"GET", "/v2/network/services", "", 200, "[]", {"ListServices{}"}},
      {"GET", "/v2/network/technologies", "", 200, "[]", {"ListTechnologies{}"}},
      // Without a Wi-Fi technology the manager refuses.
      {"PUT", "/v2/network/technologies/wifi/scan", "", 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = cannot find wifi technology"})", {"Scan{}"}},
      {"PUT", "/network/technologies/wifi/enable", "", 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = technology WiFi not found"})", {R"(Enable{name: "WiFi"})"}},
  };
  for (const auto& c : cases) area_.Check(c);
}

TEST_F(NetworkTest, TechnologiesCarryNoAccessPointPassPhrase) {
  area_.Check({"PUT", "/network/technologies/wifi/apmode/settings", R"({"name":"Stage","password":"hidden words"})",
               200, "", {R"(SetAPInfo{Name: "Stage" Pwd: "hidden words"})"}});
  const auto answer = area_.Serve("GET", "/network/technologies");
  EXPECT_EQ(answer.status, 200);
  // Searches the raw text, so the phrase is found under whatever key it might appear, not just the
  // one checked below.
  EXPECT_EQ(answer.body.find("hidden words"), std::string::npos) << answer.body;
  const auto list = nlohmann::json::parse(answer.body);
  // Shows that the settings did arrive. Without this line an empty pass phrase could just as well
  // mean that nothing had been stored.
  EXPECT_EQ(list["technologies"][1]["tethering_identifier"], "AMP-Stage");
  EXPECT_EQ(list["technologies"][1]["tethering_passphrase"], "");
}

// Two browsers on each websocket receive every whole list in the same order.
TEST_F(NetworkTest, BothRelaysSendEveryWholeListToEveryBrowser) {
  auto services = WsClient({"read", area_.Listen("/network/ws/services"), "2", "2"});
  auto technologies = WsClient({"read", area_.Listen("/network/ws/technologies"), "2", "2"});
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 4; }));
  // The disconnect and the scan change the services, the access point and the disable change the
  // technologies. That makes two lists for each websocket, the number the clients wait for before
  // they leave; with fewer changes they would not finish, and a further one would go unread.
  area_.Check({"PUT", "/network/services/disconnect/" + std::string(kWired), "", 200, "",
               {R"(Disconnect{id: ")" + std::string(kWired) + R"("})"}});
  area_.Check({"PUT", "/v2/network/technologies/wifi/ap", R"({"Enabled":true})", 200, "", {"EnableAPMode{}"}});
  area_.Check({"PUT", "/network/technologies/wifi/scan", "", 200, "", {"Scan{}"}});
  area_.Check({"PUT", "/network/technologies/wifi/disable", "", 200, "", {R"(Disable{name: "WiFi"})"}});

  auto services_read = services.get();
  auto technologies_read = technologies.get();
  ASSERT_TRUE(services_read && technologies_read);
  ASSERT_EQ(services_read->exit_status, 0) << services_read->out << services_read->err;
  ASSERT_EQ(technologies_read->exit_status, 0) << technologies_read->out << technologies_read->err;

  const auto state = area_.standin().Snapshot();
  netkeeper::Services listed;
  for (const auto& s : state.services) *listed.add_services() = s;
  const auto last_services = DirectProto(listed);
  ASSERT_TRUE(last_services);
  const auto first = testing::MessagesOf(services_read->out, '0');
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(testing::MessagesOf(services_read->out, '1'), first);
  EXPECT_NE(first[0].find(R"("name":"Wired","type":"ethernet","state":"idle")"), std::string::npos) << first[0];
  // "Cafe" is what the scan finds. Its absence shows that the first list was made at the
  // disconnect, ahead of the scan.
  EXPECT_EQ(first[0].find("Cafe"), std::string::npos) << first[0];
  EXPECT_EQ(first[1], *last_services);

  const auto tech = testing::MessagesOf(technologies_read->out, '0');
  ASSERT_EQ(tech.size(), 2u);
  EXPECT_EQ(testing::MessagesOf(technologies_read->out, '1'), tech);
  EXPECT_NE(tech[0].find(R"("name":"WiFi","powered":true,"tethering":true)"), std::string::npos) << tech[0];
  // The missing "powered" is the evidence: after the disable it is false, and the direct form
  // drops false. In tech[0] it still stood between the name and "tethering".
  EXPECT_NE(tech[1].find(R"({"name":"WiFi","tethering":true,"tethering_identifier")"), std::string::npos) << tech[1];
}

// A browser that comes late gets the next list whole, with what changed before it came.
TEST_F(NetworkTest, ALateBrowserGetsTheNextWholeList) {
  area_.Check({"PUT", "/network/services/connect/wifi_020000000002_486f6d65_managed_psk", "{}", 200, "",
               {R"(Connect{id: "wifi_020000000002_486f6d65_managed_psk"})"}});
  auto client = WsClient({"read", area_.Listen("/network/ws/services"), "1", "1"});
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 1; }));
  // This second change is what brings the new browser a message; the one above happened while
  // nobody was connected.
  area_.Check({"PUT", "/network/services/connect/wifi_020000000002_4f6666696365_managed_psk", "{}", 200, "",
               {R"(Connect{id: "wifi_020000000002_4f6666696365_managed_psk"})"}});
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const auto messages = testing::MessagesOf(finished->out, '0');
  ASSERT_EQ(messages.size(), 1u);
  // Home became ready before the browser came and Office after. Both in a single message prove
  // that a whole list is sent, not the difference.
  EXPECT_NE(messages[0].find(R"("name":"Home","type":"wifi","state":"ready")"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(R"("name":"Office","type":"wifi","state":"ready")"), std::string::npos) << messages[0];
}

TEST_F(NetworkTest, TheRelaysFollowTheManagerAfterItStartsAgain) {
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kSubscribeServices, 1));
  area_.RestartStandin();
  // The relay reopens 5 s after a failed open, or at once when the new manager is already there.
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kSubscribeServices, 1, 15s));
  // 15 s leaves room for two of the 5 s pauses. Both relays are awaited because each keeps a
  // stream of its own.
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kSubscribeTechnologies, 1, 15s));
  auto client = WsClient({"read", area_.Listen("/network/ws/technologies"), "1", "1"});
  ASSERT_TRUE(WaitFor([&] { return area_.Registered() == 1; }));
  // A write after the restart makes the new manager report its technologies; its arrival at the
  // browser proves that the reopened stream feeds the websocket.
  area_.Check({"PUT", "/v2/network/technologies/ethernet", R"({"Value":false})", 200, "", {R"(Disable{name: "Wired"})"}});
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const auto messages = testing::MessagesOf(finished->out, '0');
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(R"({"technologies":[{"name":"Wired","type":"ethernet",)")) << messages[0];
}

TEST_F(NetworkTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  const auto routes = area_.router().Routes();
  // ASSERT keeps the indexes below, up to 35, in bounds. The groups begin at 0, at 20 and at 34
  // (20 + 14), and the checks sit on the first and last route of each, so a route added to one
  // group shows as a shift in the next.
  ASSERT_EQ(routes.size(), 36u);  // 20 under /network, 14 under /v2/network, the two websockets
  EXPECT_EQ(routes[0]->pattern, "/network/hostname");
  EXPECT_EQ(routes[19]->pattern, "/network/technologies/forwarding");
  EXPECT_EQ(routes[20]->pattern, "/v2/network/hostname");
  EXPECT_EQ(routes[33]->pattern, "/v2/network/technologies/wifi/scan");
  EXPECT_EQ(routes[34]->pattern, "/network/ws/services");
  EXPECT_EQ(routes[35]->pattern, "/network/ws/technologies");
  const auto doc = nlohmann::json::parse(ReadDoc(area_.router(), GatewaySwaggerInfo()));
  // CheckDoc returns its findings as texts; comparing them with an empty vector prints them when
  // the test fails.
  EXPECT_EQ(CheckDoc(area_.router(), doc), std::vector<std::string>{});
}

}  // namespace
}  // namespace serpiogate
