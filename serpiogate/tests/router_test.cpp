/*
 * Checks how the router turns a method and a path into a handler, its parameters and an answer.
 * The fixture registers patterns that overlap, with handlers that echo their own pattern and
 * parameters, and Serve passes a request to the router, so a test reads from the body which route
 * won and what it captured. Unmatched requests reach a fallback that also answers 200, so there
 * the body, not the status, tells the cases apart. Some tests add routes or steps of their own to
 * the router, which is built anew for each test.
 */
#include "frame/web.h"
#include "webserve/router.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "basekit/logger.h"
#include "fake_exchange.h"

namespace serpiogate {
namespace {

using testing::Serve;

// A handler that answers its route's pattern and the named parameters: "GET /a/:x x=1".
Handler Echo(std::vector<std::string> names) {
  // The names are copied into the handler, which outlives the call. FullPath gives the pattern,
  // not the requested path, so the text shows which route was chosen.
  return [names](Context& c) {
    std::string text = c.Method() + " " + c.FullPath();
    for (const auto& name : names) text += " " + name + "=" + c.Param(name);
    c.Data(200, "text/plain", text);
  };
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() : log_(basekit::LogStyle::kPlain, [](std::string_view) {}), router_(log_) {
    // The patterns share prefixes, so the choice falls late: gain/-3.5 ends at /:value, while
    // gain/delta/1 has one segment more and reaches /delta/:delta. Likewise /ws/autosend and
    // /scheme lie beside /:section/:channel.
    auto dsp = router_.Group("/dsp");
    dsp.GET("/:section/:channel", Echo({"section", "channel"}));
    dsp.GET("/:section/:channel/:block/:parameter", Echo({"section", "channel", "block", "parameter"}));
    dsp.PUT("/:section/:channel/:block/:parameter/:value", Echo({"section", "value"}));
    dsp.PUT("/:section/:channel/:block/:parameter/delta/:delta", Echo({"section", "delta"}));
    dsp.GET("/ws/autosend", Echo({}));
    dsp.GET("/scheme", Echo({}));
    auto micro = router_.Group("/v2").Group("micro");
    micro.GET("/aes", Echo({}));
    micro.GET("/:value/mode", Echo({"value"}));
    // An empty pattern puts the route on the group's own path, /v2/dsp, with no slash at the end.
    router_.Group("/v2/dsp").GET("", Echo({}));
    router_.GET("/swagger/*any", Echo({"any"}));
    router_.GET("/with/slash/", Echo({}));
    router_.NoRoute([](Context& c) { c.Data(200, "text/plain", "fallback " + c.Path()); });
  }

  // Declared before router_, which is built with it: members are constructed in the order of
  // declaration.
  basekit::Logger log_;
  Router router_;
};

TEST_F(RouterTest, MatchesEveryPatternForm) {
  struct Case {
    std::string method, target, body;
  };
  const Case cases[] = {
      {"GET", "/dsp/INPUT/CHL001", "GET /dsp/:section/:channel section=INPUT channel=CHL001"},
      {"GET", "/dsp/INPUT/CHL001/GAIN/gain", "GET /dsp/:section/:channel/:block/:parameter section=INPUT channel=CHL001 block=GAIN parameter=gain"},
      {"PUT", "/dsp/INPUT/CHL001/GAIN/gain/-3.5", "PUT /dsp/:section/:channel/:block/:parameter/:value section=INPUT value=-3.5"},
      {"PUT", "/dsp/INPUT/CHL001/GAIN/gain/delta/1", "PUT /dsp/:section/:channel/:block/:parameter/delta/:delta section=INPUT delta=1"},
      // A literal beside a parameter wins; when its branch leads nowhere the parameter takes over.
      {"GET", "/dsp/ws/autosend", "GET /dsp/ws/autosend"},
      {"GET", "/dsp/ws/CHL001", "GET /dsp/:section/:channel section=ws channel=CHL001"},
      {"GET", "/dsp/scheme/CHL001", "GET /dsp/:section/:channel section=scheme channel=CHL001"},
      {"GET", "/dsp/scheme", "GET /dsp/scheme"},
      {"GET", "/v2/micro/aes", "GET /v2/micro/aes"},
      {"GET", "/v2/micro/aes/mode", "GET /v2/micro/:value/mode value=aes"},
      {"GET", "/v2/micro/input/mode", "GET /v2/micro/:value/mode value=input"},
      // A route on the group's own path.
      {"GET", "/v2/dsp", "GET /v2/dsp"},
      // The rest of the path, from its '/'.
      {"GET", "/swagger/index.html", "GET /swagger/*any any=/index.html"},
      {"GET", "/swagger/a/b.js", "GET /swagger/*any any=/a/b.js"},
      {"GET", "/swagger/", "GET /swagger/*any any=/"},
      {"GET", "/with/slash/", "GET /with/slash/"},
      // Parameters are decoded after matching on the raw segments.
      {"GET", "/dsp/IN%20PUT/CHL%2F001", "GET /dsp/:section/:channel section=IN PUT channel=CHL/001"},
      {"GET", "/dsp/%77s/autosend", "GET /dsp/:section/:channel section=ws channel=autosend"},
      {"GET", "/dsp/a+b/c?x=1", "GET /dsp/:section/:channel section=a+b channel=c"},
      // The router does not clean paths: ".." is a segment like any other.
      {"GET", "/dsp/../scheme", "GET /dsp/:section/:channel section=.. channel=scheme"},
      // No method-not-allowed: another method on a known path goes to the fallback.
      {"POST", "/dsp/scheme", "fallback /dsp/scheme"},
      {"DELETE", "/dsp/INPUT/CHL001", "fallback /dsp/INPUT/CHL001"},
      // A parameter never matches an empty segment.
      {"GET", "/dsp//CHL001", "fallback /dsp//CHL001"},
      {"GET", "/nothing/here", "fallback /nothing/here"},
      {"GET", "/", "fallback /"},
  };
  for (const auto& c : cases) {
    const auto answered = Serve(router_, c.method, c.target);
    EXPECT_EQ(answered.status, 200) << c.method << " " << c.target;
    EXPECT_EQ(answered.body, c.body) << c.method << " " << c.target;
  }
}

TEST_F(RouterTest, RedirectsAcrossATrailingSlash) {
  struct Case {
    std::string method, target;
    int status;
    std::string location;
  };
  // GET is answered with 301 and PUT with 307, which has the client repeat the method and body
  // unchanged. The query survives the redirect. The slash is added or removed to reach the
  // registered form: /swagger gains one because *any begins at its slash.
  const Case cases[] = {
      {"GET", "/dsp/scheme/", 301, "/dsp/scheme"},
      {"GET", "/dsp/scheme/?a=1&b=2", 301, "/dsp/scheme?a=1&b=2"},
      {"PUT", "/dsp/INPUT/CHL001/GAIN/gain/-3.5/", 307, "/dsp/INPUT/CHL001/GAIN/gain/-3.5"},
      {"GET", "/with/slash", 301, "/with/slash/"},
      {"GET", "/swagger", 301, "/swagger/"},
      {"GET", "/v2/dsp/", 301, "/v2/dsp"},
  };
  for (const auto& c : cases) {
    const auto answered = Serve(router_, c.method, c.target);
    EXPECT_EQ(answered.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answered.Header("Location"), c.location) << c.method << " " << c.target;
    EXPECT_EQ(answered.body, "") << c.method << " " << c.target;
  }
  // No redirect to a route of another method.
  EXPECT_EQ(Serve(router_, "POST", "/dsp/scheme/").body, "fallback /dsp/scheme/");
}

TEST_F(RouterTest, ReadsQueryParametersByName) {
  router_.GET("/query", [](Context& c) {
    std::string text = c.Query("single") + "|" + c.Query("missing") + "|" + c.Query("plus") + "|";
    for (const auto& value : c.QueryArray("many")) text += value + ",";
    // Query gives an empty string for a missing name, so GetQuery is needed to tell an empty value
    // from an absent one.
    text += "|" + std::string(c.GetQuery("empty") ? "present" : "absent");
    c.Data(200, "text/plain", text);
  });
  // Here a%2Fb becomes a/b and x+y%20z becomes x y z, whereas a plus in a path stays as it is. The
  // three values of many come out in order although empty stands between them.
  EXPECT_EQ(Serve(router_, "GET", "/query?single=a%2Fb&many=1&many=2&plus=x+y%20z&empty=&many=3").body,
            "a/b||x y z|1,2,3,|present");
}

TEST_F(RouterTest, RefusesConflictingPatterns) {
  // The parameter names differ, but the shape equals /dsp/:section/:channel, so both would match
  // the same requests. A repeated pattern and a catch-all that is not last are refused too.
  EXPECT_THROW(router_.GET("/dsp/:sec/:chan", Echo({})), std::logic_error);
  EXPECT_THROW(router_.GET("/dsp/scheme", Echo({})), std::logic_error);
  EXPECT_THROW(router_.GET("/files/*rest/more", Echo({})), std::logic_error);
  // The same pattern under another method is another route.
  EXPECT_NO_THROW(router_.PUT("/dsp/scheme", Echo({})));
}

TEST_F(RouterTest, RunsGroupStepsBeforeTheHandlerAndStopsOnAbort) {
  std::vector<std::string> trace;
  // Next runs the remaining steps and the handler before it returns, so the second entry is added
  // on the way out, after an abort as well.
  router_.Use([&](Context& c) {
    trace.push_back("global");
    c.Next();
    trace.push_back("global after");
  });
  // This step does not call Next, and the handler still runs after it unless the step aborts.
  auto guarded = router_.Group("/guarded", {[&](Context& c) {
                                 trace.push_back("group");
                                 if (c.Query("stop") == "1") c.AbortWithStatus(403);
                               }});
  guarded.GET("/x", [&](Context& c) {
    trace.push_back("handler");
    c.Status(204);
  });
  EXPECT_EQ(Serve(router_, "GET", "/guarded/x").status, 204);
  EXPECT_EQ(trace, (std::vector<std::string>{"global", "group", "handler", "global after"}));
  trace.clear();
  EXPECT_EQ(Serve(router_, "GET", "/guarded/x?stop=1").status, 403);
  EXPECT_EQ(trace, (std::vector<std::string>{"global", "group", "global after"}));
}

TEST_F(RouterTest, ListsRoutesInRegistrationOrder) {
  const auto routes = router_.Routes();
  ASSERT_EQ(routes.size(), 11u);
  EXPECT_EQ(routes[0]->method, "GET");
  EXPECT_EQ(routes[0]->pattern, "/dsp/:section/:channel");
  EXPECT_EQ(routes[8]->pattern, "/v2/dsp");
}

}  // namespace
}  // namespace serpiogate
