// The NDI area's routes against the streamer's stand-in: request, exact reply, and the calls the
// streamer received.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/ndi/ndi_controller.h"
#include "frame/docs.h"
#include "standins/ndi.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;
using State = standins::Ndi::State;

ndiproto::NdiSource Source(const std::string& id, const std::string& name) {
  ndiproto::NdiSource source;
  source.set_ip("127.0.0.1:" + std::to_string(5960 + std::stoi(id)));
  source.set_id(id);
  source.set_name(name);
  return source;
}

void TwoSources(State& s) {
  s.sources = {Source("0", "STUDIO (Camera 1)"), Source("1", "STUDIO (Mixer)")};
}

void ConnectedToMixer(State& s) {
  TwoSources(s);
  s.current = s.sources[1];
  s.running = s.connected = true;
}

constexpr char kCamera[] = R"j({"Ip":"127.0.0.1:5960","Id":"0","Name":"STUDIO (Camera 1)"})j";
constexpr char kMixer[] = R"j({"Ip":"127.0.0.1:5961","Id":"1","Name":"STUDIO (Mixer)"})j";

struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::function<void(State&)> setup;
  int status;
  std::string reply;
  std::vector<std::string> calls;
};

TEST(NdiAreaTest, RoutesAgainstTheStreamer) {
  const Case cases[] = {
      {"no sources, no connection", "GET", "/ndi", "", nullptr, 200,
       R"({"Running":false,"Find":false,"Connected":false,"AvailableSources":[],"ConnectedSource":null})",
       {"GetStatus{}"}},
      {"sources, none connected", "GET", "/ndi", "", [](State& s) { TwoSources(s), s.find = true; }, 200,
       std::string(R"({"Running":false,"Find":true,"Connected":false,"AvailableSources":[)") + kCamera + "," + kMixer +
           R"(],"ConnectedSource":null})",
       {"GetStatus{}"}},
      {"connected", "GET", "/ndi", "", ConnectedToMixer, 200,
       std::string(R"({"Running":true,"Find":false,"Connected":true,"AvailableSources":[)") + kCamera + "," + kMixer +
           R"(],"ConnectedSource":)" + kMixer + "}",
       {"GetStatus{}"}},
      {"an empty body stops", "PUT", "/ndi", "{}", ConnectedToMixer, 200, "", {"SetRunning{}"}},
      {"start", "PUT", "/ndi", R"({"Value":true})", ConnectedToMixer, 200, "", {"SetRunning{Value: true}"}},
      {"start with no source", "PUT", "/ndi", R"({"Value":true})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Internal desc = No source selected"})", {"SetRunning{Value: true}"}},
      {"text as Value", "PUT", "/ndi", R"({"Value":"on"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Value of type bool"})", {}},
      {"no body", "PUT", "/ndi", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"connect", "PUT", "/ndi/connect", R"({"Value":"0"})", TwoSources, 200, "", {R"(Connect{Value: "0"})"}},
      {"the identifier goes as given", "PUT", "/ndi/connect", R"({"Value":" 1"})", TwoSources, 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = Source not found"})", {R"(Connect{Value: " 1"})"}},
      {"an empty identifier is sent", "PUT", "/ndi/connect", "{}", TwoSources, 500,
       R"({"status":500,"msg":"rpc error: code = NotFound desc = Source not found"})", {"Connect{}"}},
      {"connect while receiving", "PUT", "/ndi/connect", R"({"Value":"0"})", ConnectedToMixer, 500,
       R"({"status":500,"msg":"rpc error: code = Internal desc = Ehi bro, I'm already connected!."})",
       {R"(Connect{Value: "0"})"}},
      {"number as identifier", "PUT", "/ndi/connect", R"({"Value":0})", TwoSources, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Value of type string"})", {}},
      {"disconnect", "DELETE", "/ndi/connect", "", ConnectedToMixer, 200, "", {"Disconnect{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standins::Ndi streamer;
    if (c.setup) streamer.Edit(c.setup);
    AreaFixture<ndi::NdiController> area("ndi", "NDI", streamer.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    EXPECT_EQ(CallTexts(streamer.fake()), c.calls);
  }
}

TEST(NdiAreaTest, ConnectAndDisconnectShowInTheStatus) {
  standins::Ndi streamer;
  streamer.Edit(TwoSources);
  AreaFixture<ndi::NdiController> area("ndi", "NDI", streamer.Address());
  ASSERT_EQ(area.Serve("PUT", "/ndi/connect", R"({"Value":"0"})").status, 200);
  EXPECT_EQ(area.Serve("GET", "/ndi").body,
            std::string(R"({"Running":true,"Find":false,"Connected":true,"AvailableSources":[)") + kCamera + "," +
                kMixer + R"(],"ConnectedSource":)" + kCamera + "}");
  ASSERT_EQ(area.Serve("DELETE", "/ndi/connect").status, 200);
  const auto status = nlohmann::json::parse(area.Serve("GET", "/ndi").body);
  EXPECT_EQ(status["ConnectedSource"], nullptr);
  EXPECT_EQ(status["Running"], false);
}

// The streamer stopped: every route answers 500 with the call's status text.
TEST(NdiAreaTest, EveryRouteAnswers500WhileTheStreamerIsStopped) {
  const struct {
    std::string method, target, body;
  } routes[] = {
      {"GET", "/ndi", ""},
      {"PUT", "/ndi", "{}"},
      {"PUT", "/ndi/connect", R"({"Value":"0"})"},
      {"DELETE", "/ndi/connect", ""},
  };
  std::string address;
  {
    standins::Ndi gone;
    address = gone.Address();
  }
  AreaFixture<ndi::NdiController> area("ndi", "NDI", address);
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.target);
    const auto answer = area.Serve(route.method, route.target, route.body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_TRUE(answer.body.starts_with(R"({"status":500,"msg":"rpc error: code = Unavailable desc = )")) << answer.body;
  }
}

TEST(NdiAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Ndi streamer;
  AreaFixture<ndi::NdiController> area("ndi", "NDI", streamer.Address());
  const auto routes = area.router().Routes();
  ASSERT_EQ(routes.size(), 4u);
  EXPECT_EQ(routes[0]->method + " " + routes[0]->pattern, "GET /ndi");
  EXPECT_EQ(routes[1]->method + " " + routes[1]->pattern, "PUT /ndi");
  EXPECT_EQ(routes[2]->method + " " + routes[2]->pattern, "PUT /ndi/connect");
  EXPECT_EQ(routes[3]->method + " " + routes[3]->pattern, "DELETE /ndi/connect");
  const auto doc = nlohmann::json::parse(ReadDoc(area.router(), GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(area.router(), doc), std::vector<std::string>{});
}

}  // namespace
}  // namespace serpiogate
