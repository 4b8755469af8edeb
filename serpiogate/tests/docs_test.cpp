// The API description document against the routes it describes.

#include "frame/docs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "areas/areas.h"
#include "basekit/logger.h"
#include "basekit/process.h"
#include "frame/gateway.h"

namespace serpiogate {
namespace {

namespace fs = std::filesystem;

void Nothing(Context&) {}

// Routes as an area registers them: path, query and body parameters, answers with schemas.
void RegisterSampleArea(Router& router) {
  // Definitions are JSON texts under a name, and operations refer to them by that name.
  // errors.Error is referred to below without being defined here, yet the first test expects the
  // sample to pass CheckDoc.
  router.Define("data.GenericResponse",
                R"({"type":"object","properties":{"Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("data.BooleanDto", R"({"type":"object","properties":{"Value":{"type":"boolean"}}})");
  auto legacy = router.Group("/dsp");
  // The path has two parameters but params lists just the section. The document has to add the
  // channel itself from the path, which it writes as /dsp/{section}/{channel}.
  legacy.GET("/:section/:channel", Nothing,
             Operation{.summary = "Section and channel",
                       .params = {{.name = "section", .in = "path", .type = "string", .description = "INPUT or OUTPUT"}},
                       .responses = {{200, "OK", "data.GenericResponse"}, {500, "Internal Server Error", "errors.Error"}},
                       .produces = {"application/json"}});
  // The fourth value of the answer is an example message. CheckDoc wants one on a websocket route,
  // and it has to parse as JSON.
  legacy.GET("/ws/autosend", Nothing,
             Operation{.summary = "Live meter values (websocket)",
                       .responses = {{101, "Switching Protocols", "", R"({"Table":"output","Channel":"CHL001","Value":-12.5})"}}});
  auto v2 = router.Group("/v2/dsp");
  // A body parameter names a definition as its schema, while the query parameters give a plain
  // type. The tag expected for this group is dsp, the same as for /dsp, so the version prefix is
  // not part of it.
  v2.PUT("/bypass", Nothing,
         Operation{.summary = "Bypass a block",
                   .params = {{.name = "body", .in = "body", .schema = "data.BooleanDto", .required = true},
                              {.name = "section", .in = "query", .type = "string"},
                              {.name = "channel", .in = "query", .type = "string"}},
                   .responses = {{200, "OK"}, {400, "Bad Request", "errors.Error"}},
                   .consumes = {"application/json"}});
  // An empty path registers the group's own prefix, /v2/dsp. It is the fourth path of the sample,
  // described by nothing but a summary.
  v2.GET("", Nothing, Operation{.summary = "The valorized scheme"});
}

class DocsTest : public ::testing::Test {
 protected:
  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
};

TEST_F(DocsTest, DescribesEveryRouteAndNothingElse) {
  Router router(log_);
  RegisterSampleArea(router);
  // A hidden route has to stay out of the document without CheckDoc reporting it as undocumented.
  // Five routes are registered and four paths are expected below.
  router.GET("/swagger/*any", Nothing, Operation{.summary = "", .hidden = true});
  const auto doc = nlohmann::json::parse(ReadDoc(router, GatewaySwaggerInfo()));
  EXPECT_TRUE(CheckDoc(router, doc).empty());
  EXPECT_EQ(doc["paths"].size(), 4u);
  const auto& get = doc["paths"]["/dsp/{section}/{channel}"]["get"];
  EXPECT_EQ(get["tags"], nlohmann::json::array({"dsp"}));
  ASSERT_EQ(get["parameters"].size(), 2u);  // the channel is described as a text without being listed
  EXPECT_EQ(get["parameters"][1]["name"], "channel");
  EXPECT_EQ(get["responses"]["200"]["schema"]["$ref"], "#/definitions/data.GenericResponse");
  EXPECT_EQ(doc["paths"]["/v2/dsp/bypass"]["put"]["tags"], nlohmann::json::array({"dsp"}));
  EXPECT_FALSE(doc.contains("host"));

  // An undocumented route, a stale operation and a broken definition are each found.
  router.GET("/dsp/undocumented", Nothing);
  // This definition is added after doc was built, so the stale copy does not hold it and CheckDoc
  // reports two problems there, not three.
  router.Define("data.Broken", "{not json");
  auto stale = doc;
  // Indexing a non-const JSON object creates the missing path and method. The document has methods
  // in lower case, the problem text in upper case.
  stale["paths"]["/dsp/gone"]["delete"] = nlohmann::json::object();
  const auto problems = CheckDoc(router, stale);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "route GET /dsp/undocumented has no operation in the document");
  EXPECT_EQ(problems[1], "the document's DELETE /dsp/gone names no route");
  // Built anew to take in data.Broken; just the last problem is compared.
  const auto fresh = nlohmann::json::parse(ReadDoc(router, GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(router, fresh).back(), "definition data.Broken is not a JSON schema");
}

// What breaks the document's conventions is found, each once.
TEST_F(DocsTest, FindsWhatBreaksTheConventions) {
  const struct {
    std::string name;
    std::function<void(Router&)> add;
    std::string problem;
  } cases[] = {
      {"a websocket without an example", [](Router& r) { r.GET("/dsp/ws/meters", Nothing, Operation{.summary = "meters"}); },
       "websocket route GET /dsp/ws/meters has no example message"},
      {"an example that is not JSON",
       [](Router& r) {
         r.GET("/dsp/ws/meters", Nothing, Operation{.summary = "meters", .responses = {{101, "Switching", "", "{Table:"}}});
       },
       "the example of GET /dsp/ws/meters is not JSON"},
      {"a name of no naming", [](Router& r) { r.Define("dsp.Reading", R"({"type":"object"})"); },
       "definition dsp.Reading is named neither data.*, errors.Error nor after a contract message"},
      {"a record name in lower case", [](Router& r) { r.Define("data.booleanDto", R"({"type":"object"})"); },
       "definition data.booleanDto is named neither data.*, errors.Error nor after a contract message"},
      {"one name, two schemas",
       [](Router& r) { r.Define("data.BooleanDto", R"({"type":"object","properties":{"Value":{"type":"string"}}})"); },
       "definition data.BooleanDto is defined twice, differently"},
      {"a reference to nothing",
       [](Router& r) { r.GET("/dsp/gone", Nothing, Operation{.summary = "gone", .responses = {{200, "OK", "data.Gone"}}}); },
       "the document refers to #/definitions/data.Gone, which it does not define"},
  };
  // A new router for each case keeps the defect of one from showing up in the next.
  for (const auto& c : cases) {
    Router router(log_);
    RegisterSampleArea(router);
    // The same schema again, and a message of a contract under its package, are well.
    router.Define("data.BooleanDto", R"({"type":"object","properties":{"Value":{"type":"boolean"}}})");
    router.Define("netwarden.Services", R"({"type":"object"})");
    c.add(router);
    const auto problems = CheckDoc(router, nlohmann::json::parse(ReadDoc(router, GatewaySwaggerInfo())));
    // The whole list is compared, so a defect reported twice, or a second problem caused by the
    // first, fails the case too.
    EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.name;
  }
}

// The whole document of each platform: every route of every area with its operation, one tag per
// area key and no other, the conventions above, and the long calls marked.
TEST_F(DocsTest, TheGatewaysDocumentOnEachPlatform) {
  const struct {
    std::string platform;
    std::string network;  // the network area's key there; the other's routes are absent
    std::string absent;
  } platforms[] = {{"rpi4", "network", "netwarden"}, {"imx8", "netwarden", "network"}};
  // Calls that wait for a daemon's long work, by method and path (where their area is present).
  const std::pair<std::string, std::string> long_calls[] = {
      {"put", "/device-preset/apply"},
      {"put", "/device-preset/create"},
      {"put", "/v2/device-preset/apply-all/{guid}"},
      {"get", "/v2/device-preset/current"},
      {"put", "/network/technologies/wifi/scan"},
      {"put", "/systemhand/smb"},
  };
  for (const auto& p : platforms) {
    Gateway gateway({.static_folder = "/nonexistent", .swagger = true}, log_, [](std::string_view) {});
    // The platform is handed in by the lambda instead of being read from the machine, so both
    // variants are built in one run.
    ASSERT_TRUE(gateway.InitControllers(Areas(), [&] { return Platform{p.platform, std::nullopt}; }));
    const auto doc = nlohmann::json::parse(ReadDoc(gateway.router(), GatewaySwaggerInfo()));
    for (const auto& problem : CheckDoc(gateway.router(), doc)) ADD_FAILURE() << p.platform << ": " << problem;

    std::set<std::string> keys;
    for (const auto& [key, controller] : gateway.registry().Controllers()) keys.insert(key);
    EXPECT_TRUE(keys.contains(p.network) && !keys.contains(p.absent)) << p.platform;
    std::set<std::string> tags;
    for (const auto& [path, operations] : doc["paths"].items()) {
      for (const auto& [method, operation] : operations.items()) {
        EXPECT_EQ(operation["tags"].size(), 1u) << p.platform << " " << method << " " << path;
        tags.insert(operation["tags"][0].get<std::string>());
      }
    }
    // Equality works in both directions: an area without a documented operation leaves a key over,
    // and a tag that belongs to no area leaves a tag over.
    EXPECT_EQ(tags, keys) << p.platform;

    for (const auto& [method, path] : long_calls) {
      // Has to come before the lookup below: doc is const, and indexing a const JSON object with a
      // missing key is undefined. On imx8, for example, /network/technologies/wifi/scan is missing
      // and is accepted because it begins with /network/, while a missing /systemhand/smb would
      // fail.
      if (!doc["paths"].contains(path)) {
        EXPECT_TRUE(path.starts_with("/" + p.absent + "/")) << p.platform << " has no " << path;
        continue;
      }
      const auto& operation = doc["paths"][path][method];
      // A missing mark reads as false and fails here.
      EXPECT_EQ(operation.value("x-long-call", false), true) << p.platform << " " << method << " " << path;
      EXPECT_TRUE(operation["summary"].get<std::string>().ends_with(" (long call)")) << operation["summary"];
    }
  }
}

// The sample document passes a Swagger 2.0 validator that is not ours.
TEST_F(DocsTest, IsAValidSwaggerDocument) {
  const std::string node = "/usr/bin/node";
  const std::string modules = std::string(SERPIOGATE_NPM) + "/node_modules";
  if (!fs::exists(node) || !fs::exists(modules + "/@apidevtools/swagger-parser")) GTEST_SKIP() << "no node or validator";
  Router router(log_);
  RegisterSampleArea(router);
  // The process id keeps test runs at the same time from writing to one file.
  const fs::path file = fs::temp_directory_path() / ("serpiogate_doc." + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the validator opens the file.
  std::ofstream(file) << ReadDoc(router, GatewaySwaggerInfo());
  ::setenv("NODE_PATH", modules.c_str(), 1);
  // Node takes NODE_PATH from its environment when it starts, so the variable is set before this
  // call.
  auto run = basekit::Run({node, std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests/validate_doc.js", "--file", file.string()});
  // Removed ahead of the assertions, because a failed ASSERT leaves the test at once and would
  // leave the file behind.
  fs::remove(file);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->exit_status, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("4 paths, 4 operations"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace serpiogate
