// The websocket hub on the real HTTP server, driven by a websocket client library that is not ours.

#include "ws/hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "basekit/logger.h"
#include "basekit/process.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "webserve/server.h"
#include "http_client.h"

namespace serpiogate {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
const std::string kScript = std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests/ws_client.py";

class HubTest : public ::testing::Test {
 protected:
  void Start(WebSocketLimits limits = {}) {
    hub_ = std::make_unique<WebsocketGateway>(
        32,
        [this](const std::string& message) {
          std::lock_guard lock(mutex_);
          received_.push_back(message);
          return basekit::Result<void>();
        },
        log_, limits);
    hub_->Run();
    router_.GET("/test/ws/stream", hub_->Route());
    auto server = Server::Listen(router_, log_, {.host = "127.0.0.1", .port = 0});
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    server_->Start();
  }

  void TearDown() override {
    if (server_) server_->Stop();
    if (hub_) hub_->Stop();
  }

  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(server_->Port()) + "/test/ws/stream"; }

  // Runs the client script in the background; its output and status come with the future.
  std::future<basekit::Result<basekit::Completed>> Client(std::vector<std::string> args) {
    std::vector<std::string> argv = {kPython, kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::async(std::launch::async, [argv] { return basekit::Run(argv, {.time_limit = 60s}); });
  }

  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return condition();
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool Logged(std::string_view text) {
    for (const auto& line : Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static void ExpectOk(std::future<basekit::Result<basekit::Completed>>& client) {
    auto done = client.get();
    ASSERT_TRUE(done) << done.error().Text();
    EXPECT_EQ(done->exit_status, 0) << "out: " << done->out << " err: " << done->err;
    EXPECT_NE(done->out.find("ok"), std::string::npos) << done->out << done->err;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> received_;
  basekit::Logger log_{basekit::LogStyle::kPlain, [this](std::string_view line) {
                         std::lock_guard lock(mutex_);
                         lines_.push_back(std::string(line));
                       }};
  Router router_{log_};
  std::unique_ptr<WebsocketGateway> hub_;
  std::unique_ptr<Server> server_;
};

TEST_F(HubTest, EveryBrowserReceivesEveryMessageInOrder) {
  Start();
  auto client = Client({"order", Url(), "3", "500"});
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 3; }));
  // In bursts, as a producer of live values sends them: a client's queue holds 256.
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(hub_->Publish("m" + std::to_string(i)));
    if (i % 100 == 99) std::this_thread::sleep_for(100ms);
  }
  ExpectOk(client);
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 0; }));
  // Every client was registered and unregistered under its id, a version-4 UUID.
  int registered = 0;
  for (const auto& line : Lines()) {
    const auto at = line.find("Register client : ");
    if (at == std::string::npos) continue;
    ++registered;
    const std::string id = line.substr(at + 18, 36);
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
  }
  EXPECT_EQ(registered, 3);
  // A normal closure (1000) is worth a line.
  EXPECT_TRUE(WaitFor([&] { return Logged("error: websocket: close 1000 (normal)"); }));
}

TEST_F(HubTest, AMessageOverFiveHundredAndTwelveBytesClosesWith1009) {
  Start();
  auto client = Client({"limit", Url()});
  ExpectOk(client);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], std::string(512, 'a'));
}

TEST_F(HubTest, ASlowBrowserIsDroppedWhileTheOthersKeepReceiving) {
  WebSocketLimits limits;
  limits.write_wait = 1s;  // the stalled client's last frames give up soon
  Start(limits);
  constexpr int kCount = 1500;
  auto client = Client({"slow", Url(), std::to_string(kCount)});
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 2; }));
  const std::string padding(16 * 1024, 'x');
  bool dropped_while_sending = false;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(hub_->Publish("m" + std::to_string(i) + " " + padding));
    if (hub_->Clients() == 1) dropped_while_sending = true;
    if (i % 50 == 49) std::this_thread::sleep_for(50ms);  // the reading client keeps up
  }
  ExpectOk(client);
  EXPECT_TRUE(dropped_while_sending);
}

TEST_F(HubTest, GoingAwayIsNotLoggedAndAPlainGetGetsNoClient) {
  Start();
  auto going = Client({"close", Url(), "1001"});
  ExpectOk(going);
  ASSERT_TRUE(WaitFor([&] { return Logged("Unregister client"); }));
  EXPECT_FALSE(Logged("error: "));

  auto http = testing::HttpClient::Connect(server_->Port());
  ASSERT_TRUE(http);
  auto answer = http->Request("GET", "/test/ws/stream");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(hub_->Clients(), 0u);
  // The connection still serves plain requests.
  auto again = http->Request("GET", "/test/ws/stream");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
}

TEST_F(HubTest, PingsKeepAnAnsweringBrowserAndDropASilentOne) {
  WebSocketLimits limits;
  limits.read_wait = 600ms;
  limits.ping_period = 150ms;
  Start(limits);
  auto idle = Client({"idle", Url(), "2"});
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 1; }));
  // A raw connection that completes the handshake and then never answers a ping.
  auto silent = testing::HttpClient::Connect(server_->Port());
  ASSERT_TRUE(silent);
  ASSERT_TRUE(silent->SendRaw("GET /test/ws/stream HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return hub_->Clients() == 1; }, 5s));
  std::this_thread::sleep_for(2s);  // the idle browser outlives several read waits
  ASSERT_TRUE(hub_->Publish("m0"));
  ExpectOk(idle);
}

}  // namespace
}  // namespace serpiogate
