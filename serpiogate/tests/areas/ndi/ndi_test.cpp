// The NDI area's routes against the streamer's stand-in: request, exact reply, and the calls the
// streamer received.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "areas/area_fixture.h"
#include "areas/ndi/ndi_controller.h"
#include "areas/route_table.h"
#include "standins/ndi.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using Controller = ndi::NdiController;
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

using Case = testing::StandinRoute<State>;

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
  testing::RunStandinRoutes<Controller, standins::Ndi>("ndi", "NDI", cases);
}

TEST(NdiAreaTest, ConnectAndDisconnectShowInTheStatus) {
  standins::Ndi streamer;
  streamer.Edit(TwoSources);
  AreaFixture<Controller> area("ndi", "NDI", streamer.Address());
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
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.target);
    testing::ExpectUnavailable<Controller>("ndi", "NDI", route.method, route.target, route.body);
  }
}

TEST(NdiAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Ndi streamer;
  AreaFixture<Controller> area("ndi", "NDI", streamer.Address());
  testing::ExpectRoutesDocumented(area.router(), {"GET /ndi", "PUT /ndi", "PUT /ndi/connect", "DELETE /ndi/connect"});
}

}  // namespace
}  // namespace serpiogate
