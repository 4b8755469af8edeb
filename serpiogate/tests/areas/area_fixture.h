#pragma once
// Tests of one area: the area's controller on the gateway's frame served on a loopback port (see
// served_gateway.h), its daemon reached through <KEY>_GRPC_SERVER_URL.
//
//   standins::Button buttons;
//   AreaFixture<ButtonController> area("buttons", "BUTTONS", buttons.Address());
//   auto answer = area.Serve("GET", "/buttons/frontal");
//   EXPECT_EQ(answer.body, R"({"Value":true})");

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"
#include "fake_exchange.h"
#include "fakegrpc/fake_server.h"
#include "frame/board_paths.h"
#include "frame/controller.h"
#include "frame/docs.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "served_gateway.h"

namespace serpiogate::testing {

template <class Controller>
class AreaFixture {
 public:
  // An area that calls no daemon passes an empty `address_key`; one that uses the board's files
  // gets `board` (a temporary root and stand-ins).
  AreaFixture(std::string key, const std::string& address_key, const std::string& address, const BoardPaths& board = {})
      : key_(std::move(key)) {
    if (!address_key.empty()) {
      const std::string variable = address_key + "_GRPC_SERVER_URL";
      ::setenv(variable.c_str(), address.c_str(), 1);
    }
    controller_ = Make<Controller>(board);
    auto started = controller_->Init(gateway_.router(), key_);
    EXPECT_TRUE(started) << started.error().Text();
  }

  Answered Serve(const std::string& method, const std::string& target, const std::string& body = {}) {
    return gateway_.Serve(method, target, body);
  }
  Router& router() { return gateway_.router(); }
  // The loopback port the area is served on, for clients of their own (websockets, headers).
  int Port() { return gateway_.Listen(); }

 private:
  std::string key_;
  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
  std::unique_ptr<serpiogate::Controller> controller_;
  ServedGateway gateway_{log_};  // stopped before the controller goes
};

// One request of a route table and its exact answer.
struct RouteCase {
  std::string_view method;
  std::string_view target;
  std::string_view body;
  int status;
  std::string_view reply;
};

// Serves the cases in their order (later ones may depend on what earlier ones changed).
template <class Area>
void ExpectAnswers(Area& area, std::span<const RouteCase> cases) {
  for (const auto& c : cases) {
    const auto answer = area.Serve(std::string(c.method), std::string(c.target), std::string(c.body));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_EQ(answer.body, c.reply) << c.method << " " << c.target << " " << c.body;
  }
}

// The area with its daemon gone (at an address where a fake served a moment ago): the request
// answers 500 with the call's Unavailable status, never a value that reads as "false" or "none".
template <class Controller>
void ExpectUnavailable(std::string key, const std::string& address_key, const std::string& method,
                       const std::string& target, const std::string& body = {}) {
  std::string address;
  {
    fakegrpc::FakeServer gone;
    address = gone.Address();
  }
  AreaFixture<Controller> area(std::move(key), address_key, address);
  const auto answer = area.Serve(method, target, body);
  EXPECT_EQ(answer.status, 500) << target;
  EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"rpc error: code = Unavailable desc = )")) << answer.body;
}

// The method of a logged call ("/pkg.Service/Method"), null when no linked contract has it.
inline const google::protobuf::MethodDescriptor* MethodOf(const fakegrpc::Call& call) {
  // "/pkg.Service/Method" is "pkg.Service.Method" in the descriptor pool.
  std::string name = call.method.substr(1);
  name[name.find('/')] = '.';
  return google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(name);
}

// True for the opening of a stream the daemon answers on (an area's relay follows one), as
// against a call of a route.
inline bool OpensStream(const fakegrpc::Call& call) {
  const auto* method = MethodOf(call);
  return method != nullptr && method->server_streaming();
}

// The request of a logged call in protobuf text form, "Value: true", whatever its type.
inline std::string RequestText(const fakegrpc::Call& call) {
  const auto* method = MethodOf(call);
  if (method == nullptr) return "<unknown method " + call.method + ">";
  std::unique_ptr<google::protobuf::Message> request(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type())->New());
  request->ParseFromString(call.request);
  return request->ShortDebugString();
}

// A logged call as "Method{request}".
inline std::string CallText(const fakegrpc::Call& call) {
  return call.method.substr(call.method.rfind('/') + 1) + "{" + RequestText(call) + "}";
}

// The text of every logged call, "Method{request}", in order.
inline std::vector<std::string> CallTexts(const fakegrpc::FakeServer& fake) {
  std::vector<std::string> texts;
  for (const auto& call : fake.Calls()) texts.push_back(CallText(call));
  return texts;
}

// The calls of routes alone: CallTexts less the opening of streams, which an area's relay makes
// on its own time.
inline std::vector<std::string> RouteCallTexts(const fakegrpc::FakeServer& fake) {
  std::vector<std::string> texts;
  for (const auto& call : fake.Calls()) {
    if (!OpensStream(call)) texts.push_back(CallText(call));
  }
  return texts;
}

// The area's routes, "GET /pattern", are the expected ones in their order of registration, and
// each is in the API document as the document checker wants it.
inline void ExpectRoutesDocumented(const Router& router, const std::vector<std::string>& expected) {
  std::vector<std::string> routes;
  for (const auto& route : router.Routes()) routes.push_back(route->method + " " + route->pattern);
  EXPECT_EQ(routes, expected);
  const auto doc = nlohmann::json::parse(ReadDoc(router, GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(router, doc), std::vector<std::string>{});
}

}  // namespace serpiogate::testing
