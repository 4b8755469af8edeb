#pragma once
// Tests of one area in memory: the area's controller on its own router, its daemon reached through
// <KEY>_GRPC_SERVER_URL, requests served without sockets.
//
//   standins::Button buttons;
//   AreaFixture<ButtonController> area("buttons", "BUTTONS", buttons.Address());
//   auto answer = area.Serve("GET", "/buttons/frontal");
//   EXPECT_EQ(answer.body, R"({"Value":true})");

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "basekit/logger.h"
#include "fake_exchange.h"
#include "fakegrpc/fake_server.h"
#include "http/router.h"

namespace serpiogate::testing {

template <class Controller>
class AreaFixture {
 public:
  AreaFixture(std::string key, const std::string& address_key, const std::string& address) : key_(std::move(key)) {
    const std::string variable = address_key + "_GRPC_SERVER_URL";
    ::setenv(variable.c_str(), address.c_str(), 1);
    auto started = controller_.Init(router_, key_);
    EXPECT_TRUE(started) << started.error().Text();
  }

  Answered Serve(std::string method, std::string target, std::string body = {}) {
    return testing::Serve(router_, std::move(method), std::move(target), std::move(body));
  }
  Router& router() { return router_; }

 private:
  std::string key_;
  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
  Router router_{log_};
  Controller controller_;
};

// The request of a logged call in protobuf text form, "Value: true", whatever its type.
inline std::string RequestText(const fakegrpc::Call& call) {
  // "/pkg.Service/Method" is "pkg.Service.Method" in the descriptor pool.
  std::string name = call.method.substr(1);
  name[name.find('/')] = '.';
  const auto* method = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(name);
  if (method == nullptr) return "<unknown method " + call.method + ">";
  std::unique_ptr<google::protobuf::Message> request(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type())->New());
  request->ParseFromString(call.request);
  return request->ShortDebugString();
}

// The text of every logged call, "Method{request}", in order.
inline std::vector<std::string> CallTexts(const fakegrpc::FakeServer& fake) {
  std::vector<std::string> texts;
  for (const auto& call : fake.Calls()) {
    texts.push_back(call.method.substr(call.method.rfind('/') + 1) + "{" + RequestText(call) + "}");
  }
  return texts;
}

}  // namespace serpiogate::testing
