#pragma once
// The gateway as the program runs it, for the areas' route tables: the frame's router with its
// middleware chain (access log, fault recovery, CORS, rate limit, static files, fallback) on a real
// HTTP server on a free loopback port, reached over one keep-alive connection. The area registers
// its routes on router() first; the server starts with the first request or Listen(). The rate
// limit's clock moves on a second with every request, so that no table of cases is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "basekit/logger.h"
#include "fake_exchange.h"
#include "frame/gateway.h"
#include "frame/web.h"
#include "webserve/server.h"
#include "http_client.h"

namespace serpiogate::testing {

class ServedGateway {
 public:
  explicit ServedGateway(basekit::Logger& log)
      : log_(log),
        gateway_({.static_folder = "/nonexistent/static", .clock = [this] { return ++second_; }}, log,
                 [](std::string_view) {}) {}
  ~ServedGateway() {
    if (server_) server_->Stop();
  }

  Router& router() { return gateway_.router(); }

  // The port the gateway serves on, started now if it was not yet.
  int Listen() {
    if (!server_) {
      auto server = Server::Listen(gateway_.router(), log_, {.host = "127.0.0.1", .port = 0});
      EXPECT_TRUE(server) << server.error().Text();
      if (!server) return 0;
      server_ = std::move(*server);
      server_->Start();
    }
    return server_->Port();
  }

  // One request over the keep-alive connection, opened again once when the gateway had closed it.
  Answered Serve(const std::string& method, const std::string& target, const std::string& body = {}) {
    const int port = Listen();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!client_) {
        auto connected = HttpClient::Connect(port);
        EXPECT_TRUE(connected) << connected.error().Text();
        if (!connected) return {};
        client_ = std::move(*connected);
      }
      auto answer = client_->Request(method, target, body);
      if (!answer) {
        client_.reset();
        continue;
      }
      Answered answered{.status = answer->status, .headers = {}, .body = std::move(answer->body), .finished = true};
      for (auto& [name, value] : answer->headers) answered.headers.push_back({std::move(name), std::move(value)});
      return answered;
    }
    ADD_FAILURE() << method << " " << target << ": no answer from the gateway";
    return {};
  }

 private:
  basekit::Logger& log_;
  std::atomic<std::int64_t> second_ = 0;
  Gateway gateway_;
  std::unique_ptr<Server> server_;
  std::optional<HttpClient> client_;
};

}  // namespace serpiogate::testing
