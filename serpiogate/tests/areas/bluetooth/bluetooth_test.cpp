// The Bluetooth area's routes against the Bluetooth manager's stand-in (request, exact reply, the
// calls it received), and its notifications relayed to browsers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/bluetooth/bluetooth_controller.h"
#include "areas/browsers.h"
#include "areas/route_table.h"
#include "areas/standin_area.h"
#include "standins/btwarden.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using Controller = bluetooth::BluetoothController;
using State = standins::Btwarden::State;

constexpr char kAdapter[] =
    R"({"Name":"vantrel-amp","Mac":"00:1A:7D:DA:71:13","Alias":"Vantrel amplifier","Powered":true,"Pairable":true,)"
    R"("Discoverable":false,"IsDongle":false,"AutoPower":true,"AutoDiscoverable":false,"SecurePairing":true,)"
    R"("AlwaysDiscoverable":false,"Password":"123456"})";
constexpr char kDevices[] =
    R"([{"Name":"Phone","Mac":"5C:F3:70:0A:1B:2C","Paired":true,"Trusted":true,"Connected":true},)"
    R"({"Name":"Tablet","Mac":"A4:C1:38:4D:5E:6F","Paired":true,"Trusted":true,"Connected":false}])";
constexpr char kBadPassword[] =
    R"j({"status":500,"msg":"rpc error: code = Unknown desc = error setting password: wrong lenght 3 (must be \u003e 6 and \u003c 20"})j";

using Case = testing::StandinRoute<State>;

TEST(BluetoothAreaTest, RoutesAgainstTheBluetoothManager) {
  const Case cases[] = {
      {"adapter", "GET", "/v2/bluetooth/adapter", "", nullptr, 200, kAdapter,
       {"GetAdapterStatus{}", "GetPowerOnBoot{}", "GetDiscoberableOnBoot{}"}},
      {"nothing to change", "PUT", "/v2/bluetooth/adapter", "{}", nullptr, 200, "", {}},
      {"null changes nothing", "PUT", "/v2/bluetooth/adapter", R"({"Powered":null})", nullptr, 200, "", {}},
      {"false is applied", "PUT", "/v2/bluetooth/adapter", R"({"Powered":false})", nullptr, 200, "", {"PowerOff{}"},
       [](const State& s) { EXPECT_FALSE(s.adapter.powered()); }},
      {"alias before power, whatever the key order", "PUT", "/v2/bluetooth/adapter",
       R"({"Powered":false,"Alias":"Stage left"})", nullptr, 200, "", {R"(SetAlias{Alias: "Stage left"})", "PowerOff{}"}},
      {"all nine in their order", "PUT", "/v2/bluetooth/adapter",
       R"({"Password":"abcdefgh","AlwaysDiscoverable":true,"SecurePairing":false,"AutoDiscoverable":true,)"
       R"("AutoPower":false,"Discoverable":true,"Pairable":false,"Powered":true,"Alias":""})",
       nullptr, 200, "",
       {"SetAlias{}", "PowerOn{}", "PairableOff{}", "DiscoverableOn{}", "SetPowerOnBoot{}",
        "SetDiscoverableOnBoot{Value: true}", "SetSecurePairing{}", "SetAlwaysDiscoverable{Value: true}",
        R"(SetPassword{Value: "abcdefgh"})"},
       [](const State& s) {
         EXPECT_EQ(s.adapter.password(), "abcdefgh");
         EXPECT_TRUE(s.discoverable_on_boot);
         EXPECT_FALSE(s.power_on_boot);
       }},
      {"a refused password after discoverability", "PUT", "/v2/bluetooth/adapter",
       R"({"Discoverable":true,"Password":"abc"})", nullptr, 500, kBadPassword,
       {"DiscoverableOn{}", R"(SetPassword{Value: "abc"})"},
       [](const State& s) {
         EXPECT_TRUE(s.adapter.discoverable());
         EXPECT_EQ(s.adapter.password(), "123456");
       }},
      {"text as Powered", "PUT", "/v2/bluetooth/adapter", R"({"Powered":"yes"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Powered of type bool"})", {}},
      {"devices", "GET", "/v2/bluetooth/devices", "", nullptr, 200, kDevices, {"ListDevices{}"}},
      {"no devices", "GET", "/v2/bluetooth/devices", "", [](State& s) { s.devices.clear(); }, 200, "[]",
       {"ListDevices{}"}},
      {"forget one", "DELETE", "/v2/bluetooth/devices?mac=5C:F3:70:0A:1B:2C", "", nullptr, 200, "",
       {R"(RemoveDevice{Address: "5C:F3:70:0A:1B:2C"})"}, [](const State& s) { EXPECT_EQ(s.devices.size(), 1u); }},
      {"forget one it does not know", "DELETE", "/v2/bluetooth/devices?mac=00:00:00:00:00:01", "", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = device 00:00:00:00:00:01 not found"})",
       {R"(RemoveDevice{Address: "00:00:00:00:00:01"})"}},
      {"an empty mac forgets all", "DELETE", "/v2/bluetooth/devices?mac=", "", nullptr, 200, "",
       {"RemoveAllDevices{}"}, [](const State& s) { EXPECT_TRUE(s.devices.empty()); }},
      {"no mac forgets all", "DELETE", "/v2/bluetooth/devices", "", nullptr, 200, "", {"RemoveAllDevices{}"}},
      {"no REST route under /bluetooth", "GET", "/bluetooth/adapter", "", nullptr, 404, "404 page not found", {}},
  };
  // The relay's stream open is the area's own; the cases list the routes' calls.
  testing::RunStandinRoutes<Controller, standins::Btwarden>("bluetooth", "BLUETOOTH", cases,
                                                            testing::Listed::kRouteCalls);
}

// Any of the adapter's three calls failing answers 500, with no partial record.
TEST(BluetoothAreaTest, TheAdapterIsWholeOrNotAtAll) {
  testing::ExpectStopsAtTheFailingCall<Controller, standins::Btwarden>(
      "bluetooth", "BLUETOOTH", "/v2/bluetooth/adapter", "/btwarden.BTWarden/",
      {"GetAdapterStatus", "GetPowerOnBoot", "GetDiscoberableOnBoot"}, {grpc::StatusCode::UNKNOWN, "no adapter"},
      R"({"status":500,"msg":"rpc error: code = Unknown desc = no adapter"})", testing::Listed::kRouteCalls);
  testing::ExpectUnavailable<Controller>("bluetooth", "BLUETOOTH", "GET", "/v2/bluetooth/devices");
}

TEST(BluetoothAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Btwarden manager;
  AreaFixture<Controller> area("bluetooth", "BLUETOOTH", manager.Address());
  testing::ExpectRoutesDocumented(area.router(), {"GET /v2/bluetooth/adapter", "PUT /v2/bluetooth/adapter",
                                                  "GET /v2/bluetooth/devices", "DELETE /v2/bluetooth/devices",
                                                  "GET /bluetooth/ws/notification"});
}

// The area on a served gateway whose log is kept, to see the browsers register; the relay follows
// the manager's notifications from the start.
class BluetoothRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(area_.standin().fake().WaitForStreams(kStream, 1)); }
  std::string Url() { return area_.Listen("/bluetooth/ws/notification"); }

  static constexpr char kStream[] = "/btwarden.BTWarden/NotificationStream";
  testing::StandinArea<Controller, standins::Btwarden> area_{"bluetooth", "BLUETOOTH"};
};

TEST_F(BluetoothRelayTest, TwoBrowsersReceiveTheSameNotificationsInOrderWithContentAsText) {
  auto client = testing::WsClient({"read", Url(), "2", "2"});
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 2; }));
  // A change of the adapter through the gateway, then a notification whose Content is no JSON.
  ASSERT_EQ(area_.Serve("PUT", "/v2/bluetooth/adapter", R"({"Powered":false})").status, 200);
  btwarden::BluetoothNotification paired;
  paired.set_hostname("amp-1");
  paired.set_messagetype("paired");
  paired.set_content(R"({"paired":true, "device":"Phone"} trailing)");
  area_.standin().Notify(paired);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // The password travels empty in the event; Content is passed as the text it is.
  const std::vector<std::string> frames = {
      R"({"Hostname":"","MessageType":"adapterchange","Content":"{\"Name\":\"vantrel-amp\",\"Mac\":\"00:1A:7D:DA:71:13\",)"
      R"(\"Powered\":false,\"Pairable\":true,\"Discoverable\":false,\"Alias\":\"Vantrel amplifier\",\"IsDongle\":false,)"
      R"(\"AlwaysDiscoverable\":false,\"SecurePairing\":true,\"Password\":\"\",\"DiscoverableTimeout\":0}"})",
      R"({"Hostname":"amp-1","MessageType":"paired","Content":"{\"paired\":true, \"device\":\"Phone\"} trailing"})"};
  EXPECT_EQ(testing::MessagesOf(finished->out, '0'), frames);
  EXPECT_EQ(testing::MessagesOf(finished->out, '1'), frames);
}

TEST_F(BluetoothRelayTest, FramesFromBrowsersChangeNothing) {
  auto sent = testing::WsClient({"send", Url(), R"({"Powered":false})", "forget"}).get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out << sent->err;
  EXPECT_EQ(area_.Made(), std::vector<std::string>{});
  EXPECT_TRUE(area_.standin().Snapshot().adapter.powered());
}

TEST_F(BluetoothRelayTest, TheRelayResumesWhenTheManagerIsBack) {
  area_.RestartStandin();
  // The relay opens the stream again within its retry delay of 5 s.
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kStream, 1, std::chrono::seconds(15)));
  auto client = testing::WsClient({"read", Url(), "1", "1"});
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 1; }));
  btwarden::BluetoothNotification back;
  back.set_messagetype("adapterchange");
  area_.standin().Notify(back);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  EXPECT_EQ(testing::MessagesOf(finished->out, '0'),
            std::vector<std::string>{R"({"Hostname":"","MessageType":"adapterchange","Content":""})"});
}

}  // namespace
}  // namespace serpiogate
