#pragma once
// Tests of an area that talks to the hardware daemon: simhal in-process on a free port, reached
// through DSP_GRPC_SERVER_URL, and the area's controller on the gateway's frame served on a loopback
// port (see served_gateway.h), for requests and websocket clients alike.
//
//   HalArea<dsp::DspController> area("dsp");
//   auto answer = area.Serve("PUT", "/dsp/INPUT/CHL001/VOLUME01/GAIN/-3.5");
//   EXPECT_EQ(area.Made(), (std::vector<std::string>{R"(SetValue{Section: "INPUT" ... Value: "-3.500000"})"}));
//
// The route tables of these areas are lists of RouteCase checked with Check, and of FailingRoute
// checked with CheckFailure.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/logger.h"
#include "basekit/process.h"
#include "fake_exchange.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "webserve/server.h"
#include "browsers.h"
#include "served_gateway.h"
#include "simhal/simhal.h"

namespace serpiogate::testing {

using namespace std::chrono_literals;

// One request of a route table and what must come of it.
struct RouteCase {
  std::string method, target, body;
  int status;
  std::string reply;               // the exact body, or its beginning when it ends with "..."
  std::vector<std::string> calls;  // what simhal received, in order
};

// A route whose call is made to fail: `rpc` is the call it makes first.
struct FailingRoute {
  std::string method, target, body, rpc;
};

// The calls of the DSP area's last-editor step, which runs on its own task.
inline const std::set<std::string> kLastEditorStep = {"GetLastEditorFlag", "SetLastEditorFlag"};

template <class Controller>
class HalArea {
 public:
  explicit HalArea(std::string key, simhal::Options options = {}) {
    auto started = simhal::SimHal::Start(std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error().Text();
      return;
    }
    hal_ = std::move(*started);
    ::setenv("DSP_GRPC_SERVER_URL", hal_->Address().c_str(), 1);
    controller_ = std::make_unique<Controller>();
    auto initialised = controller_->Init(gateway_->router(), key);
    EXPECT_TRUE(initialised) << initialised.error().Text();
  }
  ~HalArea() {
    // The area first: its streams are cancelled before simhal stops, which then need not wait for them.
    gateway_.reset();
    controller_.reset();
    if (hal_) hal_->Stop();
  }

  Answered Serve(const std::string& method, const std::string& target, const std::string& body = {}) {
    return gateway_->Serve(method, target, body);
  }

  simhal::SimHal& hal() { return *hal_; }
  Router& router() { return gateway_->router(); }

  // The calls made since the last Made() or Forget(), "Method{request}", leaving out the streams and
  // the calls that `background` names.
  std::vector<std::string> Made(const std::set<std::string>& background = kLastEditorStep) {
    std::vector<std::string> made;
    for (const auto& call : hal_->Calls()) {
      if (kStreams.contains(call.method) || background.contains(call.method)) continue;
      made.push_back(call.method + "{" + call.request + "}");
    }
    hal_->ClearCalls();
    return made;
  }
  void Forget() { hal_->ClearCalls(); }

  // Serves the case and checks its status, its reply (a JSON one with its type) and the calls that
  // simhal received, but those `background` names.
  void Check(const RouteCase& c, const std::set<std::string>& background = kLastEditorStep) {
    const std::string what = c.method + " " + c.target + " " + c.body;
    const auto answer = Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << what;
    if (c.reply.ends_with("...")) {
      const std::string start = c.reply.substr(0, c.reply.size() - 3);
      EXPECT_EQ(answer.body.substr(0, start.size()), start) << what << "\n" << answer.body;
    } else {
      EXPECT_EQ(answer.body, c.reply) << what;
    }
    if (!answer.body.empty()) {
      EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8") << what;
    }
    EXPECT_EQ(Made(background), c.calls) << what;
  }

  // Fails the route's call once (Unavailable, `message`) and checks that the route made that one
  // call and answered 500 with its status text.
  void CheckFailure(const FailingRoute& route, const std::string& message,
                    const std::set<std::string>& background = kLastEditorStep) {
    hal_->Fail(route.rpc, grpc::StatusCode::UNAVAILABLE, message, 1);
    const auto answer = Serve(route.method, route.target, route.body);
    EXPECT_EQ(answer.status, 500) << route.target;
    EXPECT_EQ(answer.body, R"({"status":500,"msg":"rpc error: code = Unavailable desc = )" + message + R"("})")
        << route.target;
    const auto made = Made(background);
    ASSERT_EQ(made.size(), 1u) << route.target;
    EXPECT_TRUE(made[0].starts_with(route.rpc + "{")) << made[0];
  }

  // The websocket URL of `path` on the gateway.
  std::string Listen(const std::string& path) {
    return "ws://127.0.0.1:" + std::to_string(gateway_->Listen()) + path;
  }

  // How many "Register client" lines the hubs have logged.
  int Registered() { return log_.Registered(); }

 private:
  inline static const std::set<std::string> kStreams = {"GetAutosendData", "OpenNotificationStream", "OpenGpioStream"};

  KeptLog log_;
  std::unique_ptr<ServedGateway> gateway_ = std::make_unique<ServedGateway>(log_.logger());
  std::unique_ptr<simhal::SimHal> hal_;
  std::unique_ptr<Controller> controller_;
};

}  // namespace serpiogate::testing
