// A gRPC server stream relayed to browsers: the fake daemon's stream, the relay, the hub and the
// real server with the gateway's middleware; on the far side a websocket library that is not ours,
// and headless Chromium showing the placeholder page of the static folder.

#include "ws/relay.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "basekit/logger.h"
#include "basekit/process.h"
#include "fakegrpc/fake_server.h"
#include "frame/gateway.h"
#include "gateway_testing.grpc.pb.h"
#include "frame/web.h"
#include "webserve/server.h"
#include "rpc/dial.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::string_view kFollow = "/gatewaytesting.Events/Follow";
const std::string kTests = std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests";

gatewaytesting::Event Event(std::string text) {
  gatewaytesting::Event event;
  event.set_text(std::move(text));
  return event;
}

class RelayTest : public ::testing::Test {
 protected:
  RelayTest() : stub_(gatewaytesting::Events::NewStub(rpc::Dial(fake_.Address()))) {}

  // The relay of the fake's stream to a hub on /system/ws/notification, and the gateway serving it
  // with the static folder of the placeholder page. An event whose text starts with "drop" cannot
  // be converted.
  void Start() {
    hub_ = std::make_unique<WebsocketGateway>(32, [](const std::string&) { return basekit::Result<void>(); }, log_);
    hub_->Run();
    relay_ = std::make_unique<StreamRelay<gatewaytesting::Event>>(
        [this](grpc::ClientContext* context) { return stub_->Follow(context, gatewaytesting::Empty()); },
        [](const gatewaytesting::Event& event) -> basekit::Result<std::string> {
          if (event.text().starts_with("drop")) return basekit::Fail("cannot convert");
          return event.text();
        },
        *hub_, StreamRelay<gatewaytesting::Event>::Options{.stream_capacity = 32, .retry_delay = 100ms});
    gateway_ = std::make_unique<Gateway>(
        GatewayOptions{.static_folder = std::string(VANTREL_SOURCE_DIR) + "/serpiogate/static"}, log_,
        [](std::string_view) {});
    gateway_->router().Group("/system").GET("/ws/notification", hub_->Route());
    auto server = Server::Listen(gateway_->router(), log_, {.host = "127.0.0.1", .port = 0});
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    server_->Start();
  }

  void TearDown() override {
    if (server_) server_->Stop();
    relay_.reset();
    if (hub_) hub_->Stop();
  }

  std::string Base() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

  std::future<basekit::Result<basekit::Completed>> Script(std::vector<std::string> args) {
    std::vector<std::string> argv = {kPython};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::async(std::launch::async, [argv] { return basekit::Run(argv, {.time_limit = 60s}); });
  }

  bool WaitForClients(std::size_t count, std::chrono::seconds timeout = 20s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (hub_->Clients() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  static void ExpectOk(std::future<basekit::Result<basekit::Completed>>& script) {
    auto done = script.get();
    ASSERT_TRUE(done) << done.error().Text();
    EXPECT_EQ(done->exit_status, 0) << "out: " << done->out << " err: " << done->err;
    EXPECT_NE(done->out.find("ok"), std::string::npos) << done->out << done->err;
  }

  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
  fakegrpc::FakeServer fake_;
  std::unique_ptr<gatewaytesting::Events::Stub> stub_;
  std::unique_ptr<WebsocketGateway> hub_;
  std::unique_ptr<StreamRelay<gatewaytesting::Event>> relay_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<Server> server_;
};

TEST_F(RelayTest, RelaysTheStreamInOrderAcrossReopensAndDropsWhatCannotBeConverted) {
  // The first open is refused: the relay tries again after its delay.
  fake_.FailOnce(kFollow, grpc::StatusCode::UNAVAILABLE, "not yet");
  Start();
  auto client = Script({kTests + "/ws_client.py", "order", "ws://" + Base() + "/system/ws/notification", "2", "4"});
  ASSERT_TRUE(WaitForClients(2));
  ASSERT_TRUE(fake_.WaitForStreams(kFollow, 1));
  EXPECT_EQ(fake_.CallCount(kFollow), 2);
  fake_.Push(kFollow, Event("m0"));
  fake_.Push(kFollow, Event("drop me"));
  fake_.Push(kFollow, Event("m1"));
  // A stream that ends is opened again at once, and what it brings follows.
  fake_.EndStreams(kFollow);
  ASSERT_TRUE(fake_.WaitForStreams(kFollow, 1));
  fake_.Push(kFollow, Event("m2"));
  fake_.Push(kFollow, Event("m3"));
  ExpectOk(client);
}

// The placeholder page of the static folder, in a real browser, shows what the hub relays.
TEST_F(RelayTest, ThePlaceholderPageShowsARelayedMessageInChromium) {
  Start();
  auto browser = Script({kTests + "/browser_page.py", "http://" + Base() + "/?ws=/system/ws/notification", "messages", "relayed to the browser", "50"});
  // A browser starting on a busy machine takes its time.
  ASSERT_TRUE(WaitForClients(1, 40s)) << "the page opened no websocket";
  ASSERT_TRUE(fake_.WaitForStreams(kFollow, 1));
  fake_.Push(kFollow, Event(R"({"Text":"relayed to the browser"})"));
  ExpectOk(browser);
}

}  // namespace
}  // namespace serpiogate
