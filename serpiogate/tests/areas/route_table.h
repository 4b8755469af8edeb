#pragma once
// A table of requests to one area over a scripted fake daemon: for each case a fresh fake and area,
// the exact answer, and the calls the daemon received with their requests.
//
//   const ScriptedRoute cases[] = {
//       {"mounted", "GET", "/systemhand/smb", "", Replies(kStatus, R"(Mounted: true)"), 200,
//        R"({"Mounted":true,"MountPoint":""})", {"GetSmbStatus{}"}},
//   };
//   RunScriptedRoutes<SystemhandController>("systemhand", "SYSTEMHAND", cases);

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "fakegrpc/fake_server.h"

namespace serpiogate::testing {

struct ScriptedRoute {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(fakegrpc::FakeServer&)> script;  // the daemon's answers; none: empty replies
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

// Every call of `method` ("/pkg.Service/Method") answers the reply written in protobuf text form.
inline std::function<void(fakegrpc::FakeServer&)> Replies(std::string method, std::string text) {
  return [method = std::move(method), text = std::move(text)](fakegrpc::FakeServer& fake) {
    std::string name = method.substr(1);
    name[name.find('/')] = '.';
    const auto* rpc = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(name);
    ASSERT_NE(rpc, nullptr) << method;
    std::unique_ptr<google::protobuf::Message> reply(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(rpc->output_type())->New());
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, reply.get())) << text;
    fake.Reply(method, *reply);
  };
}

// Every call of `method` is refused as the daemons refuse: code UNKNOWN with their text.
inline std::function<void(fakegrpc::FakeServer&)> Refuses(std::string method, std::string text) {
  return [method = std::move(method), text = std::move(text)](fakegrpc::FakeServer& fake) {
    fake.Fail(method, grpc::StatusCode::UNKNOWN, text);
  };
}

template <class Controller>
void RunScriptedRoutes(const std::string& key, const std::string& address_key, std::span<const ScriptedRoute> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakegrpc::FakeServer daemon;
    if (c.script) c.script(daemon);
    AreaFixture<Controller> area(key, address_key, daemon.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(CallTexts(daemon), c.calls);
  }
}

}  // namespace serpiogate::testing
