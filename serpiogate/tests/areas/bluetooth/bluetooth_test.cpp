// The Bluetooth area's routes against the Bluetooth manager's stand-in (request, exact reply, the
// calls it received), and its notifications relayed to browsers.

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
#include "areas/bluetooth/bluetooth_controller.h"
#include "frame/docs.h"
#include "standins/btwarden.h"
#include "browsers.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;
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

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(State&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
  std::function<void(const State&)> after = nullptr;
};

std::vector<std::string> RouteCalls(const fakegrpc::FakeServer& fake) {
  std::vector<std::string> calls;
  for (const auto& call : CallTexts(fake)) {
    if (call != "NotificationStream{}") calls.push_back(call);  // the relay's own
  }
  return calls;
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standins::Btwarden manager;
    if (c.setup) manager.Edit(c.setup);
    AreaFixture<bluetooth::BluetoothController> area("bluetooth", "BLUETOOTH", manager.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(RouteCalls(manager.fake()), c.calls);
    if (c.after) c.after(manager.Snapshot());
  }
}

// Any of the adapter's three calls failing answers 500, with no partial record.
TEST(BluetoothAreaTest, TheAdapterIsWholeOrNotAtAll) {
  const std::vector<std::string> order = {"GetAdapterStatus", "GetPowerOnBoot", "GetDiscoberableOnBoot"};
  for (std::size_t failing = 0; failing < order.size(); ++failing) {
    SCOPED_TRACE(order[failing]);
    standins::Btwarden manager;
    manager.fake().FailOnce("/btwarden.BTWarden/" + order[failing], grpc::StatusCode::UNKNOWN, "no adapter");
    AreaFixture<bluetooth::BluetoothController> area("bluetooth", "BLUETOOTH", manager.Address());
    const auto answer = area.Serve("GET", "/v2/bluetooth/adapter");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"status":500,"msg":"rpc error: code = Unknown desc = no adapter"})");
    std::vector<std::string> made;
    for (std::size_t i = 0; i <= failing; ++i) made.push_back(order[i] + "{}");
    EXPECT_EQ(RouteCalls(manager.fake()), made);
  }
  testing::ExpectUnavailable<bluetooth::BluetoothController>("bluetooth", "BLUETOOTH", "GET", "/v2/bluetooth/devices");
}

TEST(BluetoothAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Btwarden manager;
  AreaFixture<bluetooth::BluetoothController> area("bluetooth", "BLUETOOTH", manager.Address());
  std::vector<std::string> routes;
  for (const auto& route : area.router().Routes()) routes.push_back(route->method + " " + route->pattern);
  EXPECT_EQ(routes, (std::vector<std::string>{"GET /v2/bluetooth/adapter", "PUT /v2/bluetooth/adapter",
                                              "GET /v2/bluetooth/devices", "DELETE /v2/bluetooth/devices",
                                              "GET /bluetooth/ws/notification"}));
  const auto doc = nlohmann::json::parse(ReadDoc(area.router(), GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(area.router(), doc), std::vector<std::string>{});
}

// The area on a served gateway whose log is kept, to see the browsers register.
class BluetoothRelayTest : public ::testing::Test {
 protected:
  void Start() {
    ::setenv("BLUETOOTH_GRPC_SERVER_URL", manager_->Address().c_str(), 1);
    auto started = controller_->Init(gateway_->router(), "bluetooth");
    ASSERT_TRUE(started) << started.error().Text();
    ASSERT_TRUE(manager_->fake().WaitForStreams(kStream, 1));
  }
  std::string Url() { return "ws://127.0.0.1:" + std::to_string(gateway_->Listen()) + "/bluetooth/ws/notification"; }
  int Registered() { return kept_.Registered(); }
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
  void TearDown() override {
    gateway_.reset();  // before the controller
    controller_.reset();
  }

  static constexpr char kStream[] = "/btwarden.BTWarden/NotificationStream";
  std::optional<standins::Btwarden> manager_{std::in_place};
  testing::KeptLog kept_;
  std::unique_ptr<bluetooth::BluetoothController> controller_ = std::make_unique<bluetooth::BluetoothController>();
  std::unique_ptr<testing::ServedGateway> gateway_ = std::make_unique<testing::ServedGateway>(kept_.logger());
};

TEST_F(BluetoothRelayTest, TwoBrowsersReceiveTheSameNotificationsInOrderWithContentAsText) {
  Start();
  auto client = testing::WsClient({"read", Url(), "2", "2"});
  ASSERT_TRUE(testing::WaitFor([&] { return Registered() == 2; }));
  // A change of the adapter through the gateway, then a notification whose Content is no JSON.
  ASSERT_EQ(gateway_->Serve("PUT", "/v2/bluetooth/adapter", R"({"Powered":false})").status, 200);
  btwarden::BluetoothNotification paired;
  paired.set_hostname("amp-1");
  paired.set_messagetype("paired");
  paired.set_content(R"({"paired":true, "device":"Phone"} trailing)");
  manager_->Notify(paired);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  // The password travels empty in the event; Content is passed as the text it is.
  const std::vector<std::string> frames = {
      R"({"Hostname":"","MessageType":"adapterchange","Content":"{\"Name\":\"vantrel-amp\",\"Mac\":\"00:1A:7D:DA:71:13\",)"
      R"(\"Powered\":false,\"Pairable\":true,\"Discoverable\":false,\"Alias\":\"Vantrel amplifier\",\"IsDongle\":false,)"
      R"(\"AlwaysDiscoverable\":false,\"SecurePairing\":true,\"Password\":\"\",\"DiscoverableTimeout\":0}"})",
      R"({"Hostname":"amp-1","MessageType":"paired","Content":"{\"paired\":true, \"device\":\"Phone\"} trailing"})"};
  EXPECT_EQ(PerClient(finished->out, 2), (std::vector<std::vector<std::string>>{frames, frames}));
}

TEST_F(BluetoothRelayTest, FramesFromBrowsersChangeNothing) {
  Start();
  auto sent = testing::WsClient({"send", Url(), R"({"Powered":false})", "forget"}).get();
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->exit_status, 0) << sent->out << sent->err;
  EXPECT_EQ(RouteCalls(manager_->fake()), std::vector<std::string>{});
  EXPECT_TRUE(manager_->Snapshot().adapter.powered());
}

TEST_F(BluetoothRelayTest, TheRelayResumesWhenTheManagerIsBack) {
  Start();
  const std::string address = manager_->Address();
  manager_.reset();
  manager_.emplace(address);
  // The relay opens the stream again within its retry delay of 5 s.
  ASSERT_TRUE(manager_->fake().WaitForStreams(kStream, 1, std::chrono::seconds(15)));
  auto client = testing::WsClient({"read", Url(), "1", "1"});
  ASSERT_TRUE(testing::WaitFor([&] { return Registered() == 1; }));
  btwarden::BluetoothNotification back;
  back.set_messagetype("adapterchange");
  manager_->Notify(back);
  auto finished = client.get();
  ASSERT_TRUE(finished) << finished.error().Text();
  ASSERT_EQ(finished->exit_status, 0) << finished->out << finished->err;
  EXPECT_EQ(PerClient(finished->out, 1),
            (std::vector<std::vector<std::string>>{{R"({"Hostname":"","MessageType":"adapterchange","Content":""})"}}));
}

}  // namespace
}  // namespace serpiogate
