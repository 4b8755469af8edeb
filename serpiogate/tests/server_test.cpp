#include "frame/web.h"
#include "webserve/server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "basekit/format.h"
#include "basekit/logger.h"
#include "webserve/context.h"
#include "webserve/router.h"
#include "webserve/worker_pool.h"
#include "http_client.h"

namespace serpiogate {
namespace {

using testing::HttpClient;

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : log_(basekit::LogStyle::kPlain, [](std::string_view) {}), router_(log_) {}

  void Start(ServerOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    auto server = Server::Listen(router_, log_, options);
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    server_->Start();
  }

  // A connection to the server; the test ends with the error when there is none.
  HttpClient Client(const std::string& source = "127.0.0.1") {
    auto client = HttpClient::Connect(server_->Port(), source);
    if (!client) throw std::runtime_error("cannot connect to the server: " + client.error().Text());
    return std::move(*client);
  }

  // A route "/slow" whose handlers wait for ReleaseSlow().
  void AddSlowRoute() {
    router_.GET("/slow", [this](Context& c) {
      ++slow_entered_;
      slow_released_.wait();
      c.Data(200, "text/plain", "slow");
    });
  }
  // Waits, a bounded while, until `count` handlers of "/slow" have started.
  void WaitForSlow(int count) {
    for (int i = 0; i < 2000 && slow_entered_ < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(slow_entered_, count);
  }
  void ReleaseSlow() { slow_release_.set_value(); }

  basekit::Logger log_;
  Router router_;
  std::atomic<int> slow_entered_ = 0;
  std::promise<void> slow_release_;
  std::shared_future<void> slow_released_ = slow_release_.get_future().share();
  std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, KeepsTheConnectionAcrossRequests) {
  const Handler hello = [](Context& c) { c.Data(200, "text/plain", "hello " + c.Query("n")); };
  router_.GET("/hello", hello);
  router_.Handle("HEAD", "/hello", hello);
  router_.PUT("/empty", [](Context& c) { c.Status(200); });
  Start();
  auto client = Client();
  for (int i = 0; i < 3; ++i) {
    auto answer = client.Request("GET", "/hello?n=" + std::to_string(i));
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "hello " + std::to_string(i));
    EXPECT_EQ(answer->Header("Content-Type"), "text/plain");
  }
  // A small body the handler never read is skipped, and the connection still serves.
  auto empty = client.Request("PUT", "/empty", "ignored body");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->Header("Content-Length"), "0");
  auto head = client.Request("HEAD", "/hello");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), "6");
  auto again = client.Request("GET", "/hello?n=x");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "hello x");
}

TEST_F(ServerTest, ASlowHandlerHoldsUpNoOtherRequest) {
  constexpr int kSlow = 24;  // more than any pool of I/O threads or kept workers
  AddSlowRoute();
  router_.GET("/fast", [](Context& c) { c.Data(200, "text/plain", "fast"); });
  Start();
  std::vector<std::future<std::string>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::async(std::launch::async, [this] {
      auto client = Client();
      auto answer = client.Request("GET", "/slow");
      return answer ? answer->body : answer.error().Text();
    }));
  }
  WaitForSlow(kSlow);  // every slow call is in its handler now
  for (int i = 0; i < 5; ++i) {
    auto client = Client();
    auto answer = client.Request("GET", "/fast");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "fast");
  }
  ReleaseSlow();
  for (auto& answer : slow) EXPECT_EQ(answer.get(), "slow");
}

TEST_F(ServerTest, StreamsRequestBodiesOfAnySize) {
  router_.POST("/upload", [](Context& c) {
    std::array<char, 1000> chunk;
    std::size_t total = 0;
    std::size_t reads = 0;
    unsigned sum = 0;
    for (;;) {
      auto got = c.ReadBody(chunk);
      ASSERT_TRUE(got);
      if (*got == 0) break;
      ++reads;
      total += *got;
      for (std::size_t i = 0; i < *got; ++i) sum += static_cast<unsigned char>(chunk[i]);
    }
    c.Data(200, "text/plain", std::to_string(total) + " " + std::to_string(sum) + " " + (reads > 1 ? "pieces" : "one"));
  });
  Start();
  std::string body(5 * 1024 * 1024 + 7, '\0');
  unsigned sum = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>(i % 251);
    sum += static_cast<unsigned char>(body[i]);
  }
  auto client = Client();
  auto answer = client.Request("POST", "/upload", body);
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->body, std::to_string(body.size()) + " " + std::to_string(sum) + " pieces");

  // The same in chunked transfer coding, after the client asked whether it may send.
  ASSERT_TRUE(client.SendRaw("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                             "Expect: 100-continue\r\n\r\n"));
  ASSERT_TRUE(client.SendRaw("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
  auto chunked = client.ReadResponse();
  ASSERT_TRUE(chunked) << chunked.error().Text();
  EXPECT_EQ(chunked->body.substr(0, 3), "11 ");
}

TEST_F(ServerTest, KnowsThePeerAddress) {
  router_.GET("/ip", [](Context& c) { c.Data(200, "text/plain", c.ClientIP()); });
  Start();
  for (const std::string source : {"127.0.0.1", "127.0.0.3"}) {
    auto client = Client(source);
    auto answer = client.Request("GET", "/ip");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, source);
  }
}

TEST_F(ServerTest, RefusesMalformedRequestsAndCloses) {
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  Start();
  for (const std::string raw : {"GET /bad%zzescape HTTP/1.1\r\nHost: x\r\n\r\n", "NOT HTTP AT ALL\r\n\r\n"}) {
    auto client = Client();
    ASSERT_TRUE(client.SendRaw(raw));
    auto answer = client.ReadResponse();
    ASSERT_TRUE(answer) << raw;
    EXPECT_EQ(answer->status, 400) << raw;
    EXPECT_TRUE(client.PeerClosed()) << raw;
  }
}

// What a request may carry before the server refuses it: each refusal is answered, the connection
// closed when it cannot carry another request, and the server goes on serving.
TEST_F(ServerTest, RefusesOversizedOrMalformedRequestsAndKeepsServing) {
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  router_.GET("/:name", [](Context& c) { c.Data(200, "text/plain", "named"); });
  router_.PUT("/whole", [](Context& c) {
    auto body = c.Body();
    if (!body) return c.Data(400, "text/plain", "bad body: " + body.error().Text());
    c.Data(200, "text/plain", std::to_string(body->size()));
  });
  Start();
  const std::string huge_field = "X: " + std::string(65534, 'a') + "\r\n";
  const std::string long_field = "X: " + std::string(8 * 1024 + 1, 'a') + "\r\n";
  const std::string long_name = std::string(8 * 1024 + 1, 'n') + ": v\r\n";
  std::string many_fields;
  for (int i = 0; i < 9; ++i) many_fields += basekit::Format("X%d: %s\r\n", i, std::string(8000, 'a'));
  const std::string chunked = "PUT /whole HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string raw;
    int status;
    bool closes = true;
  };
  const Case cases[] = {
      {"a field of 65,534 bytes", "GET /x HTTP/1.1\r\nHost: x\r\n" + huge_field + "\r\n", 431},
      {"a field value over 8 KiB", "GET /x HTTP/1.1\r\nHost: x\r\n" + long_field + "\r\n", 431},
      {"a field name over 8 KiB", "GET /x HTTP/1.1\r\nHost: x\r\n" + long_name + "\r\n", 431},
      {"a header section over 64 KiB", "GET /x HTTP/1.1\r\nHost: x\r\n" + many_fields + "\r\n", 431},
      {"a chunk size that is no number", chunked + "zz\r\nhello\r\n0\r\n\r\n", 400},
      {"a chunk longer than its size", chunked + "2\r\nhello\r\n0\r\n\r\n", 400},
      {"a redirect to a Location over 8 KiB", "GET /" + std::string(9000, 'p') + "/ HTTP/1.1\r\nHost: x\r\n\r\n", 400,
       false},
      {"a declared body over 16 MiB", "PUT /whole HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\nabc", 413},
  };
  for (const auto& c : cases) {
    auto client = Client();
    ASSERT_TRUE(client.SendRaw(c.raw)) << c.name;
    auto answer = client.ReadResponse();
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().Text();
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(client.PeerClosed(), c.closes) << c.name;
    auto next = Client().Request("GET", "/x");
    ASSERT_TRUE(next) << c.name << ": " << next.error().Text();
    EXPECT_EQ(next->body, "x") << c.name;
  }
  // A field just under the limits is served.
  auto fits = Client().Request("GET", "/x", {}, {{"X", std::string(8000, 'a')}});
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
}

TEST_F(ServerTest, ABodyReadWholeHasALimitAndAStreamedOneHasNone) {
  std::atomic<int> whole_calls = 0;
  router_.PUT("/whole", [&](Context& c) {
    ++whole_calls;
    auto body = c.Body();
    if (!body) return c.Data(400, "text/plain", "not reached: the answer is out already");
    c.Data(200, "text/plain", std::to_string(body->size()));
  });
  router_.PUT("/stream", [](Context& c) {
    std::array<char, 65536> chunk;
    std::uint64_t total = 0;
    for (;;) {
      auto got = c.ReadBody(chunk);
      if (!got) return c.Data(400, "text/plain", got.error().Text());
      if (*got == 0) break;
      total += *got;
    }
    c.Data(200, "text/plain", std::to_string(total));
  });
  Start();
  const std::string at_limit(kWholeBodyLimit, 'b');
  auto fits = Client().Request("PUT", "/whole", at_limit);
  ASSERT_TRUE(fits) << fits.error().Text();
  EXPECT_EQ(fits->body, std::to_string(kWholeBodyLimit));

  // Sent in chunks, the size is not known before: the read stops at the limit.
  auto client = Client();
  ASSERT_TRUE(client.SendRaw("PUT /whole HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string piece(1024 * 1024, 'c');
  const std::string chunk = basekit::Format("%x\r\n", piece.size()) + piece + "\r\n";
  for (int i = 0; i < 17; ++i) {
    if (!client.SendRaw(chunk)) break;  // the server may close once it has answered
  }
  auto over = client.ReadResponse();
  ASSERT_TRUE(over) << over.error().Text();
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(over->body, R"({"status":413,"msg":"the request body is larger than 16777216 bytes"})");

  const std::string big(kWholeBodyLimit + 1024 * 1024, 's');
  auto streamed = Client().Request("PUT", "/stream", big);
  ASSERT_TRUE(streamed) << streamed.error().Text();
  EXPECT_EQ(streamed->body, std::to_string(big.size()));
  EXPECT_EQ(whole_calls, 2);
}

TEST_F(ServerTest, AFaultOutsideTheMiddlewareEndsOnlyItsConnection) {
  router_.GET("/throw", [](Context&) { throw std::runtime_error("a fault no step caught"); });
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  Start();
  for (int i = 0; i < 3; ++i) {
    auto client = Client();
    EXPECT_FALSE(client.Request("GET", "/throw"));
    auto next = Client().Request("GET", "/x");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "x");
  }
}

// Waits, a bounded while, for the server to end the connection: the end of the stream or a reset.
bool EndsSoon(HttpClient& client) {
  for (int i = 0; i < 30; ++i) {
    if (client.PeerClosed()) return true;
    if (!client.SendRaw("")) return true;
  }
  return false;
}

TEST_F(ServerTest, BeyondItsWorkersAndQueueARequestIsRefusedAtOnce) {
  AddSlowRoute();
  Start({.workers = 2, .queued = 1});
  std::vector<std::future<int>> slow;
  for (int i = 0; i < 2; ++i) {
    slow.push_back(std::async(std::launch::async, [this] {
      auto answer = Client().Request("GET", "/slow");
      return answer ? answer->status : 0;
    }));
  }
  WaitForSlow(2);
  auto queued = Client();
  ASSERT_TRUE(queued.SendRaw("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The queued request is taken in turn; wait until the queue holds it, then the next is refused.
  HttpClient refused = Client();
  std::optional<testing::HttpResponse> answer;
  for (int i = 0; i < 100 && !answer; ++i) {
    refused = Client();
    auto got = refused.Request("GET", "/slow");
    ASSERT_TRUE(got) << got.error().Text();
    if (got->status == 503) answer = *got;
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_TRUE(refused.PeerClosed());
  ReleaseSlow();
  for (auto& status : slow) EXPECT_EQ(status.get(), 200);
  auto late = queued.ReadResponse();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "slow");
}

TEST_F(ServerTest, HeadersWithoutTheirBodiesHoldNoWorker) {
  router_.PUT("/whole", [](Context& c) {
    auto body = c.Body();
    c.Data(200, "text/plain", body ? *body : body.error().Text());
  });
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  Start({.workers = 4, .queued = 4});
  std::vector<HttpClient> waiting;
  for (int i = 0; i < 40; ++i) {
    waiting.push_back(Client(basekit::Format("127.0.1.%d", 1 + i % 4)));
    ASSERT_TRUE(waiting.back().SendRaw("PUT /whole HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n"));
  }
  for (int i = 0; i < 10; ++i) {
    auto answer = Client().Request("GET", "/x");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_LE(server_->Workers().Threads(), 4u);
  // The bodies come after all and are answered.
  for (auto& client : waiting) {
    ASSERT_TRUE(client.SendRaw("hello"));
    auto answer = client.ReadResponse();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "hello");
  }
}

TEST_F(ServerTest, OneAddressHasABoundedShareOfTheConnections) {
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  Start({.per_client = 3});
  std::vector<HttpClient> held;
  for (int i = 0; i < 3; ++i) held.push_back(Client("127.0.0.7"));
  auto over = Client("127.0.0.7");
  auto refused = over.Request("GET", "/x");
  ASSERT_TRUE(refused) << refused.error().Text();
  EXPECT_EQ(refused->status, 503);
  auto other = Client("127.0.0.8").Request("GET", "/x");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "x");
  // Once one of them ends, the address may connect again.
  held.pop_back();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    auto again = Client("127.0.0.7").Request("GET", "/x");
    served = again && again->status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

TEST_F(ServerTest, ConnectionsThatStallAreClosed) {
  router_.PUT("/whole", [](Context& c) {
    auto body = c.Body();
    c.Data(200, "text/plain", body ? std::to_string(body->size()) : body.error().Text());
  });
  router_.GET("/x", [](Context& c) { c.Data(200, "text/plain", "x"); });
  const auto one = std::chrono::seconds(1);
  Start({.idle_time = one, .header_time = one, .stall_time = one});
  struct Case {
    std::string name;
    std::string sent;
    bool answered = false;
  };
  const Case cases[] = {
      {"nothing sent", ""},
      {"idle after a request", "GET /x HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"half a header", "GET /x HTTP/1.1\r\nHo"},
      {"part of a small body", "PUT /whole HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"},
      {"part of a large body", "PUT /whole HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" + std::string(70000, 'b')},
  };
  for (const auto& c : cases) {
    auto client = Client();
    ASSERT_TRUE(client.SendRaw(c.sent)) << c.name;
    if (c.answered) {
      ASSERT_TRUE(client.ReadResponse()) << c.name;
    }
    EXPECT_TRUE(EndsSoon(client)) << c.name;
  }
  auto next = Client().Request("GET", "/x");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "x");
}

TEST_F(ServerTest, WritesBodiesOfUnknownSizeInChunks) {
  router_.GET("/stream", [](Context& c) {
    ASSERT_TRUE(c.BeginBody(200, std::nullopt));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.WriteBody("part" + std::to_string(i) + ";"));
    ASSERT_TRUE(c.FinishBody());
  });
  Start();
  auto client = Client();
  for (int round = 0; round < 2; ++round) {
    auto answer = client.Request("GET", "/stream");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(answer->body, "part0;part1;part2;");
  }
}

}  // namespace
}  // namespace serpiogate
