// The discovery area's routes against the discovery service's stand-in (request, exact reply, the
// calls it received), and the found list relayed to browsers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/browsers.h"
#include "areas/discovery/peerscout_controller.h"
#include "areas/route_table.h"
#include "areas/standin_area.h"
#include "standins/peerscout.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using Controller = discovery::PeerscoutController;
using State = standins::Peerscout::State;

// The fields besides name and address are fixed, and the serial is derived: "amp-a" gives
// "SN-amp-a". Record() spells out the same values as JSON, so the two have to be changed together.
peerscout::DiscoveredService Device(const std::string& hostname, const std::string& ip) {
  peerscout::DiscoveredService device;
  device.set_hostname(hostname);
  device.set_ip(ip);
  device.set_interface("eth0");
  device.set_port(80);
  device.set_model("12");
  device.set_version("3.1.0");
  device.set_serial("SN-" + hostname);
  device.set_inchannels(4);
  device.set_outchannels(8);
  return device;
}

// Assigns the whole list, so what was found before is gone. Being a plain function on State, it
// serves both as a case's preparation and as an argument to Edit.
void TwoDevices(State& s) { s.devices = {Device("amp-a", "127.0.0.2"), Device("amp-b", "127.0.0.3")}; }

// The JSON the gateway is expected to write for Device() with the same arguments. Replies are
// compared as text, so key order and spacing count.
std::string Record(const std::string& hostname, const std::string& ip) {
  return R"({"Hostname":")" + hostname + R"(","Ip":")" + ip + R"(","Interface":"eth0","Port":80,"Model":"12",)" +
         R"("Version":"3.1.0","Serial":"SN-)" + hostname + R"(","InChannels":4,"OutChannels":8})";
}

const std::string kTwoDevices = R"({"Devices":[)" + Record("amp-a", "127.0.0.2") + "," + Record("amp-b", "127.0.0.3") + "]}";

using Case = testing::StandinRoute<State>;

TEST(DiscoveryAreaTest, RoutesAgainstTheDiscoveryService) {
  const Case cases[] = {
      {"nothing found", "GET", "/discovery", "", nullptr, 200, R"({"Devices":[]})", {"Discovered{}"}},
      {"two found, in order", "GET", "/discovery", "", TwoDevices, 200, kTwoDevices, {"Discovered{}"}},
      {"settings", "GET", "/discovery/settings", "", nullptr, 200,
       R"({"Running":true,"ServiceString":"_vantrel._tcp","Timeout":2000})", {"GetSettings{}"}},
      {"a missing key sends its zero value", "PUT", "/discovery/settings", R"({"Timeout":3000})", nullptr, 200, "",
       {"SetSettings{Timeout: 3000}"}},
      {"all three as given", "PUT", "/discovery/settings",
       R"({"Running":true,"ServiceString":"_other._udp","Timeout":-1})", nullptr, 200, "",
       {R"(SetSettings{Running: true ServiceString: "_other._udp" Timeout: -1})"}},
      {"stopping what is stopped", "PUT", "/discovery/settings", "{}", [](State& s) { s.running = false; }, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = discovery routine is already in selected state"})",
       {"SetSettings{}"}},
      {"text as Timeout", "PUT", "/discovery/settings", R"({"Timeout":"3000"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Timeout of type int32"})", {}},
      {"no body", "PUT", "/discovery/settings", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  // The relay's stream open is the area's own; the cases list the routes' calls.
  testing::RunStandinRoutes<Controller, standins::Peerscout>("discovery", "PEERSCOUT", cases,
                                                             testing::Listed::kRouteCalls);
}

// A PUT replaces all three settings instead of merging them. With just Timeout in the body,
// Running reads back as false and ServiceString as empty, although the table above shows true and
// a service name as the starting values.
TEST(DiscoveryAreaTest, SettingsChangedAreReadBack) {
  standins::Peerscout scout;
  AreaFixture<Controller> area("discovery", "PEERSCOUT", scout.Address());
  ASSERT_EQ(area.Serve("PUT", "/discovery/settings", R"({"Timeout":3000})").status, 200);
  EXPECT_EQ(area.Serve("GET", "/discovery/settings").body, R"({"Running":false,"ServiceString":"","Timeout":3000})");
}

TEST(DiscoveryAreaTest, EveryRouteAnswers500WithTheCallsText) {
  for (const char* target : {"/discovery", "/discovery/settings"}) {
    testing::ExpectUnavailable<Controller>("discovery", "PEERSCOUT", "GET", target);
  }
  standins::Peerscout scout;
  // The failure is keyed by the full gRPC method path. Its code and text must both reappear in the
  // reply, as "Unavailable" and "down".
  scout.fake().FailOnce("/peerscout.PeerscoutService/SetSettings", grpc::StatusCode::UNAVAILABLE, "down");
  AreaFixture<Controller> area("discovery", "PEERSCOUT", scout.Address());
  EXPECT_EQ(area.Serve("PUT", "/discovery/settings", "{}").body,
            R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})");
}

// The websocket is expected in the document like the other routes, as a GET and in last place,
// since the list follows registration order.
TEST(DiscoveryAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Peerscout scout;
  AreaFixture<Controller> area("discovery", "PEERSCOUT", scout.Address());
  testing::ExpectRoutesDocumented(area.router(), {"GET /discovery", "GET /discovery/settings",
                                                  "PUT /discovery/settings", "GET /discovery/ws/discovered"});
}

// The area on a served gateway whose log is kept, to see the browsers register; the relay follows
// the found list from the start.
class DiscoveryRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(area_.standin().fake().WaitForStreams(kStream, 1)); }
  std::string Url() { return area_.Listen("/discovery/ws/discovered"); }

  static constexpr char kStream[] = "/peerscout.PeerscoutService/SubscribeDiscovered";
  testing::StandinArea<Controller, standins::Peerscout> area_{"discovery", "PEERSCOUT"};
};

TEST_F(DiscoveryRelayTest, TwoBrowsersReceiveTheSameWholeListsInOrder) {
  // Two connections reading three messages each. WsClient returns a future, so the client runs
  // while the test goes on editing.
  auto client = testing::WsClient({"read", Url(), "2", "3"});
  // Both browsers must be registered before the first edit, because each is expected to receive
  // all three lists.
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 2; }));
  area_.standin().Edit([](State& s) { s.devices = {Device("amp-a", "127.0.0.2")}; });
  area_.standin().Edit(TwoDevices);
  // An emptied list is relayed as a message of its own, with "Devices":[] and not null.
  area_.standin().Edit([](State& s) { s.devices.clear(); });
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const std::vector<std::string> frames = {R"({"Devices":[)" + Record("amp-a", "127.0.0.2") + "]}", kTwoDevices,
                                           R"({"Devices":[]})"};
  // The client marks its output lines with the connection's number; '0' and '1' select the two
  // browsers.
  EXPECT_EQ(testing::MessagesOf(finished->out, '0'), frames);
  EXPECT_EQ(testing::MessagesOf(finished->out, '1'), frames);
}

TEST_F(DiscoveryRelayTest, FramesFromBrowsersChangeNothing) {
  area_.standin().Edit(TwoDevices);
  auto sent = testing::WsClient({"send", Url(), R"({"Devices":[]})", "forget everything"}).get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out << sent->err;
  // Neither the well-formed list nor the plain text led to a call to the service, and the next
  // line shows that the list it holds is unchanged.
  EXPECT_EQ(area_.Made(), std::vector<std::string>{});
  EXPECT_EQ(area_.Serve("GET", "/discovery").body, kTwoDevices);
}

TEST_F(DiscoveryRelayTest, TheRelayResumesWhenTheServiceIsBack) {
  area_.RestartStandin();
  // The relay opens the stream again within its retry delay of 5 s.
  ASSERT_TRUE(area_.standin().fake().WaitForStreams(kStream, 1, std::chrono::seconds(15)));
  // The browser joins after the relay's stream is back and the edit follows its registration, so
  // the one message it waits for must have come through the reopened stream.
  auto client = testing::WsClient({"read", Url(), "1", "1"});
  ASSERT_TRUE(testing::WaitFor([&] { return area_.Registered() == 1; }));
  area_.standin().Edit(TwoDevices);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  EXPECT_EQ(testing::MessagesOf(finished->out, '0'), std::vector<std::string>{kTwoDevices});
}

}  // namespace
}  // namespace serpiogate
