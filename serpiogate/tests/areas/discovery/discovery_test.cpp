// The discovery area's routes against the discovery service's stand-in (request, exact reply, the
// calls it received), and the found list relayed to browsers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/discovery/peerscout_controller.h"
#include "frame/docs.h"
#include "browsers.h"
#include "standins/peerscout.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;
using State = standins::Peerscout::State;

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

void TwoDevices(State& s) { s.devices = {Device("amp-a", "127.0.0.2"), Device("amp-b", "127.0.0.3")}; }

std::string Record(const std::string& hostname, const std::string& ip) {
  return R"({"Hostname":")" + hostname + R"(","Ip":")" + ip + R"(","Interface":"eth0","Port":80,"Model":"12",)" +
         R"("Version":"3.1.0","Serial":"SN-)" + hostname + R"(","InChannels":4,"OutChannels":8})";
}

const std::string kTwoDevices = R"({"Devices":[)" + Record("amp-a", "127.0.0.2") + "," + Record("amp-b", "127.0.0.3") + "]}";

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(State&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standins::Peerscout scout;
    if (c.setup) scout.Edit(c.setup);
    AreaFixture<discovery::PeerscoutController> area("discovery", "PEERSCOUT", scout.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    // The relay's stream open is the area's own; the route's calls are the rest.
    std::vector<std::string> calls;
    for (const auto& call : CallTexts(scout.fake())) {
      if (call != "SubscribeDiscovered{}") calls.push_back(call);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(DiscoveryAreaTest, SettingsChangedAreReadBack) {
  standins::Peerscout scout;
  AreaFixture<discovery::PeerscoutController> area("discovery", "PEERSCOUT", scout.Address());
  ASSERT_EQ(area.Serve("PUT", "/discovery/settings", R"({"Timeout":3000})").status, 200);
  EXPECT_EQ(area.Serve("GET", "/discovery/settings").body, R"({"Running":false,"ServiceString":"","Timeout":3000})");
}

TEST(DiscoveryAreaTest, EveryRouteAnswers500WithTheCallsText) {
  for (const char* target : {"/discovery", "/discovery/settings"}) {
    testing::ExpectUnavailable<discovery::PeerscoutController>("discovery", "PEERSCOUT", "GET", target);
  }
  standins::Peerscout scout;
  scout.fake().FailOnce("/peerscout.PeerscoutService/SetSettings", grpc::StatusCode::UNAVAILABLE, "down");
  AreaFixture<discovery::PeerscoutController> area("discovery", "PEERSCOUT", scout.Address());
  EXPECT_EQ(area.Serve("PUT", "/discovery/settings", "{}").body,
            R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})");
}

TEST(DiscoveryAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Peerscout scout;
  AreaFixture<discovery::PeerscoutController> area("discovery", "PEERSCOUT", scout.Address());
  std::vector<std::string> routes;
  for (const auto& route : area.router().Routes()) routes.push_back(route->method + " " + route->pattern);
  EXPECT_EQ(routes, (std::vector<std::string>{"GET /discovery", "GET /discovery/settings", "PUT /discovery/settings",
                                              "GET /discovery/ws/discovered"}));
  const auto doc = nlohmann::json::parse(ReadDoc(area.router(), GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(area.router(), doc), std::vector<std::string>{});
}

// The area on a served gateway whose log is kept, to see the browsers register.
class DiscoveryRelayTest : public ::testing::Test {
 protected:
  void Start(const std::string& address) {
    ::setenv("PEERSCOUT_GRPC_SERVER_URL", address.c_str(), 1);
    auto started = controller_->Init(gateway_->router(), "discovery");
    ASSERT_TRUE(started) << started.error().Text();
  }
  std::string Url() { return "ws://127.0.0.1:" + std::to_string(gateway_->Listen()) + "/discovery/ws/discovered"; }
  int Registered() { return kept_.Registered(); }
  // Each client's messages of the script's output ("<client> <message>" lines), in order.
  static std::vector<std::vector<std::string>> PerClient(const std::string& out, int clients) {
    std::vector<std::vector<std::string>> messages(clients);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.size() > 2 && line[1] == ' ' && line[0] >= '0' && line[0] < '0' + clients) {
        messages[line[0] - '0'].push_back(line.substr(2));
      }
    }
    return messages;
  }

  std::optional<standins::Peerscout> scout_{std::in_place};
  testing::KeptLog kept_;
  std::unique_ptr<discovery::PeerscoutController> controller_ = std::make_unique<discovery::PeerscoutController>();
  std::unique_ptr<testing::ServedGateway> gateway_ = std::make_unique<testing::ServedGateway>(kept_.logger());

  void TearDown() override {
    gateway_.reset();  // before the controller
    controller_.reset();
  }
};

TEST_F(DiscoveryRelayTest, TwoBrowsersReceiveTheSameWholeListsInOrder) {
  Start(scout_->Address());
  const std::string method = "/peerscout.PeerscoutService/SubscribeDiscovered";
  ASSERT_TRUE(scout_->fake().WaitForStreams(method, 1));
  auto client = testing::WsClient({"read", Url(), "2", "3"});
  ASSERT_TRUE(testing::WaitFor([&] { return Registered() == 2; }));
  scout_->Edit([](State& s) { s.devices = {Device("amp-a", "127.0.0.2")}; });
  scout_->Edit(TwoDevices);
  scout_->Edit([](State& s) { s.devices.clear(); });
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  const std::vector<std::string> frames = {R"({"Devices":[)" + Record("amp-a", "127.0.0.2") + "]}", kTwoDevices,
                                           R"({"Devices":[]})"};
  EXPECT_EQ(PerClient(finished->out, 2), (std::vector<std::vector<std::string>>{frames, frames}));
}

TEST_F(DiscoveryRelayTest, FramesFromBrowsersChangeNothing) {
  scout_->Edit(TwoDevices);
  Start(scout_->Address());
  auto sent = testing::WsClient({"send", Url(), R"({"Devices":[]})", "forget everything"}).get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out << sent->err;
  for (const auto& call : CallTexts(scout_->fake())) EXPECT_EQ(call, "SubscribeDiscovered{}");
  EXPECT_EQ(gateway_->Serve("GET", "/discovery").body, kTwoDevices);
}

TEST_F(DiscoveryRelayTest, TheRelayResumesWhenTheServiceIsBack) {
  const std::string address = scout_->Address();
  const std::string method = "/peerscout.PeerscoutService/SubscribeDiscovered";
  Start(address);
  ASSERT_TRUE(scout_->fake().WaitForStreams(method, 1));
  scout_.reset();
  scout_.emplace(address);
  // The relay opens the stream again within its retry delay of 5 s.
  ASSERT_TRUE(scout_->fake().WaitForStreams(method, 1, std::chrono::seconds(15)));
  auto client = testing::WsClient({"read", Url(), "1", "1"});
  ASSERT_TRUE(testing::WaitFor([&] { return Registered() == 1; }));
  scout_->Edit(TwoDevices);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  EXPECT_EQ(PerClient(finished->out, 1), (std::vector<std::vector<std::string>>{{kTwoDevices}}));
}

}  // namespace
}  // namespace serpiogate
