#pragma once
// A table of requests to one area over a scripted fake daemon: for each case a fresh fake and area,
// the exact answer, and the calls the daemon received with their requests.
//
//   const ScriptedRoute cases[] = {
//       {"mounted", "GET", "/systemhand/smb", "", Replies(kStatus, R"(Mounted: true)"), 200,
//        R"({"Mounted":true,"MountPoint":""})", {"GetSmbStatus{}"}},
//   };
//   RunScriptedRoutes<SystemhandController>("systemhand", "SYSTEMHAND", cases);
//
// The same over a daemon's stand-in that keeps a state: each case may set the state first and check
// it afterwards.
//
//   const StandinRoute<standins::Cloudlink::State> cases[] = {
//       {"lowest report interval", "PUT", "/cloud/report-interval", R"({"Value":5})", nullptr, 200, "",
//        {"SetReportInterval{Value: 5}"}, [](const auto& s) { EXPECT_EQ(s.report_interval, 5); }},
//   };
//   RunStandinRoutes<CloudlinkController, standins::Cloudlink>("cloud", "CLOUDLINK", cases);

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

template <class State>
struct StandinRoute {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(State&)> setup;  // the stand-in's state before the request; none: as it starts
  int status;
  std::string reply;
  std::vector<std::string> calls;
  std::function<void(const State&)> after = nullptr;  // checks of the state after the request
};

// Which calls a case lists: all, or those of the routes when the area also follows a stream.
enum class Listed { kAllCalls, kRouteCalls };

inline std::vector<std::string> ListedCalls(const fakegrpc::FakeServer& fake, Listed listed) {
  return listed == Listed::kAllCalls ? CallTexts(fake) : RouteCallTexts(fake);
}

template <class Controller, class Standin>
void RunStandinRoutes(const std::string& key, const std::string& address_key,
                      std::span<const StandinRoute<typename Standin::State>> cases, Listed listed = Listed::kAllCalls) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Standin standin;
    if (c.setup) standin.Edit(c.setup);
    AreaFixture<Controller> area(key, address_key, standin.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(ListedCalls(standin.fake(), listed), c.calls);
    if (c.after) c.after(standin.Snapshot());
  }
}

// A route that makes its calls in `order` (method names of `service`, "/pkg.Service/"): with each
// failing in turn, it answers `reply` and makes none of the later calls.
template <class Controller, class Standin>
void ExpectStopsAtTheFailingCall(const std::string& key, const std::string& address_key, const std::string& target,
                                 const std::string& service, const std::vector<std::string>& order,
                                 const grpc::Status& failure, const std::string& reply,
                                 Listed listed = Listed::kAllCalls) {
  for (std::size_t failing = 0; failing < order.size(); ++failing) {
    SCOPED_TRACE(order[failing]);
    Standin standin;
    standin.fake().FailOnce(service + order[failing], failure);
    AreaFixture<Controller> area(key, address_key, standin.Address());
    const auto answer = area.Serve("GET", target);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, reply);
    std::vector<std::string> made;
    for (std::size_t i = 0; i <= failing; ++i) made.push_back(order[i] + "{}");
    EXPECT_EQ(ListedCalls(standin.fake(), listed), made);
  }
}

}  // namespace serpiogate::testing
