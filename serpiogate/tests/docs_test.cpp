// The API description document against the routes it describes.

#include "frame/docs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
  router.Define("data.GenericResponse",
                R"({"type":"object","properties":{"Type":{"type":"string"},"Result":{"type":"string"}}})");
  router.Define("data.BooleanDto", R"({"type":"object","properties":{"Value":{"type":"boolean"}}})");
  auto legacy = router.Group("/dsp");
  legacy.GET("/:section/:channel", Nothing,
             Operation{.summary = "Section and channel",
                       .params = {{.name = "section", .in = "path", .type = "string", .description = "INPUT or OUTPUT"}},
                       .responses = {{200, "OK", "data.GenericResponse"}, {500, "Internal Server Error", "errors.Error"}},
                       .produces = {"application/json"}});
  legacy.GET("/ws/autosend", Nothing, Operation{.summary = "Live meter values (websocket)"});
  auto v2 = router.Group("/v2/dsp");
  v2.PUT("/bypass", Nothing,
         Operation{.summary = "Bypass a block",
                   .params = {{.name = "body", .in = "body", .schema = "data.BooleanDto", .required = true},
                              {.name = "section", .in = "query", .type = "string"},
                              {.name = "channel", .in = "query", .type = "string"}},
                   .responses = {{200, "OK"}, {400, "Bad Request", "errors.Error"}},
                   .consumes = {"application/json"}});
  v2.GET("", Nothing, Operation{.summary = "The valorized scheme"});
}

class DocsTest : public ::testing::Test {
 protected:
  basekit::Logger log_{basekit::LogStyle::kPlain, [](std::string_view) {}};
};

TEST_F(DocsTest, DescribesEveryRouteAndNothingElse) {
  Router router(log_);
  RegisterSampleArea(router);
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
  router.Define("data.Broken", "{not json");
  auto stale = doc;
  stale["paths"]["/dsp/gone"]["delete"] = nlohmann::json::object();
  const auto problems = CheckDoc(router, stale);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "route GET /dsp/undocumented has no operation in the document");
  EXPECT_EQ(problems[1], "the document's DELETE /dsp/gone names no route");
  const auto fresh = nlohmann::json::parse(ReadDoc(router, GatewaySwaggerInfo()));
  EXPECT_EQ(CheckDoc(router, fresh).back(), "definition data.Broken is not a JSON schema");
}

// Every area of the gateway documents each of its routes.
TEST_F(DocsTest, TheGatewaysRoutesAllHaveTheirOperation) {
  Gateway gateway({.static_folder = "/nonexistent", .swagger = true}, log_, [](std::string_view) {});
  ASSERT_TRUE(gateway.InitControllers(Areas(), [] { return Platform{"rpi4", std::nullopt}; }));
  const auto doc = nlohmann::json::parse(ReadDoc(gateway.router(), GatewaySwaggerInfo()));
  for (const auto& problem : CheckDoc(gateway.router(), doc)) ADD_FAILURE() << problem;
}

// The sample document passes a Swagger 2.0 validator that is not ours.
TEST_F(DocsTest, IsAValidSwaggerDocument) {
  const std::string node = "/usr/bin/node";
  const std::string modules = std::string(SERPIOGATE_NPM) + "/node_modules";
  if (!fs::exists(node) || !fs::exists(modules + "/@apidevtools/swagger-parser")) GTEST_SKIP() << "no node or validator";
  Router router(log_);
  RegisterSampleArea(router);
  const fs::path file = fs::temp_directory_path() / ("serpiogate_doc." + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << ReadDoc(router, GatewaySwaggerInfo());
  ::setenv("NODE_PATH", modules.c_str(), 1);
  auto run = basekit::Run({node, std::string(VANTREL_SOURCE_DIR) + "/serpiogate/tests/validate_doc.js", "--file", file.string()});
  fs::remove(file);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->exit_status, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("4 paths, 4 operations"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace serpiogate
