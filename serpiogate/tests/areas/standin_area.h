#pragma once
// Tests of an area against the stand-in of its daemon in-process: the area's controller on the
// gateway's frame served on a loopback port (served_gateway.h), with the hubs' lines kept to see
// browsers register. A test may stop the stand-in and start it again at the same address.
//
//   StandinArea<network::NetkeeperController, standins::Netkeeper> area("network", "NETKEEPER");
//   area.Check({"PUT", "/network/services/remove/x", "", 500, "...", {"Remove{id: \"x\"}"}});

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/browsers.h"
#include "fakegrpc/fake_server.h"
#include "served_gateway.h"

namespace serpiogate::testing {

// One request of a route table, its exact answer, and the requests the daemon received, in order.
struct CallCase {
  std::string method, target, body;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

template <class Controller, class Standin>
class StandinArea {
 public:
  StandinArea(const std::string& key, const std::string& address_key) {
    address_ = standin_->Address();
    ::setenv((address_key + "_GRPC_SERVER_URL").c_str(), address_.c_str(), 1);
    controller_ = std::make_unique<Controller>();
    auto initialised = controller_->Init(gateway_->router(), key);
    EXPECT_TRUE(initialised) << initialised.error().Text();
  }
  ~StandinArea() {
    // The area first: its streams are cancelled before the stand-in stops.
    gateway_.reset();
    controller_.reset();
  }

  Standin& standin() { return *standin_; }
  Router& router() { return gateway_->router(); }

  // The stand-in ends (its streams with it) and a fresh one serves at the same address.
  void RestartStandin() {
    standin_.reset();
    standin_.emplace(address_);
    seen_ = 0;
  }

  Answered Serve(const std::string& method, const std::string& target, const std::string& body = {}) {
    return gateway_->Serve(method, target, body);
  }

  // The unary calls the stand-in received since the last Made(), "Method{request}".
  std::vector<std::string> Made() {
    const auto calls = standin_->fake().Calls();
    std::vector<std::string> made;
    for (std::size_t i = seen_; i < calls.size(); ++i) {
      if (!OpensStream(calls[i])) made.push_back(CallText(calls[i]));
    }
    seen_ = calls.size();
    return made;
  }

  // Serves the case and checks its status, its exact reply (with the JSON type when not empty)
  // and the calls the stand-in received.
  void Check(const CallCase& c) {
    const std::string what = c.method + " " + c.target + " " + c.body;
    const auto answer = Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << what;
    EXPECT_EQ(answer.body, c.reply) << what;
    if (!answer.body.empty()) {
      EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8") << what;
    }
    EXPECT_EQ(Made(), c.calls) << what;
  }

  // The websocket URL of `path` on the gateway.
  std::string Listen(const std::string& path) { return "ws://127.0.0.1:" + std::to_string(gateway_->Listen()) + path; }

  // How many "Register client" lines the hubs have logged.
  int Registered() { return log_.Registered(); }

 private:
  KeptLog log_;
  std::optional<Standin> standin_{std::in_place};
  std::string address_;
  std::size_t seen_ = 0;
  std::unique_ptr<ServedGateway> gateway_ = std::make_unique<ServedGateway>(log_.logger());
  std::unique_ptr<Controller> controller_;
};

}  // namespace serpiogate::testing
