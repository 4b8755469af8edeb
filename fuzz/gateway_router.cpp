// The gateway's router with route shapes like the gateway's own (literals beside parameters, groups,
// a rest-of-path parameter, a trailing slash, the fallback to "/"), given any method and target.
// A route that answers must be the one its pattern and parameters spell; a redirect must lead to a
// route; nothing else may answer but the fallback.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/logger.h"
#include "check.h"
#include "fake_exchange.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace {

using webserve::Context;
using webserve::Router;

void Answer(Context& c) { c.Data(200, "text/plain", "route " + c.FullPath()); }

Router& TheRouter() {
  static basekit::Logger log(basekit::LogStyle::kPlain, [](std::string_view) {});
  static Router* router = [] {
    auto* r = new Router(log);
    auto dsp = r->Group("/dsp");
    dsp.GET("/:section/:channel", Answer);
    dsp.GET("/:section/:channel/:block/:parameter", Answer);
    dsp.PUT("/:section/:channel/:block/:parameter/:value", Answer);
    dsp.PUT("/:section/:channel/:block/:parameter/delta/:delta", Answer);
    dsp.GET("/ws/autosend", Answer);
    dsp.GET("/scheme", Answer);
    auto micro = r->Group("/v2").Group("micro");
    micro.GET("/aes", Answer);
    micro.GET("/:value/mode", Answer);
    micro.POST("/:value/mode", Answer);
    r->Group("/v2/dsp").GET("", Answer);
    r->GET("/swagger/*any", Answer);
    r->GET("/with/slash/", Answer);
    r->DELETE("/device-preset/:guid", Answer);
    r->GET("/", Answer);
    r->NoRoute([r](Context& c) {
      if (c.FallbackTaken()) {
        c.Data(404, "text/plain", "404 page not found");
        return;
      }
      c.TakeFallback();
      c.SetPath("/");
      r->Dispatch(c);
    });
    return r;
  }();
  return *router;
}

// The path that a pattern gives with these raw parameter values.
std::string Spell(std::string_view pattern, const std::vector<webserve::PathParam>& params) {
  std::string path;
  std::size_t next = 0;
  std::string_view rest = pattern.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.starts_with(':')) {
      path += "/" + params.at(next++).raw;
    } else if (segment.starts_with('*')) {
      path += params.at(next++).raw;
    } else {
      path += "/" + std::string(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  FUZZ_CHECK(next == params.size());
  return path;
}

constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "DELETE", "PATCH", "HEAD", "CONNECT", "OPTIONS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string method(kMethods[data[0] % std::size(kMethods)]);
  const std::string target(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Router& router = TheRouter();

  serpiogate::testing::FakeExchange exchange(method, target);
  Context context(exchange);
  const std::string path = context.Path();
  router.Dispatch(context);
  context.WriteHeaderNow();
  const auto& answer = exchange.Result();

  std::vector<webserve::PathParam> params;
  const webserve::Route* route = router.Find(method, path, &params);
  if (route != nullptr) {
    FUZZ_CHECK(answer.status == 200 && answer.body == "route " + route->pattern);
    // A target without its leading '/' ("dsp/x") is matched as if it had one.
    FUZZ_CHECK(Spell(route->pattern, params) == (path.starts_with('/') ? path : "/" + path));
  } else if (answer.status == 301 || answer.status == 307) {
    FUZZ_CHECK(answer.status == (method == "GET" ? 301 : 307));
    std::string location = answer.Header("Location");
    if (const auto mark = location.find('?'); mark != std::string::npos) location.resize(mark);
    FUZZ_CHECK(location != path && router.Find(method, location) != nullptr);
  } else {
    // The fallback: "/" has a GET route only.
    const bool index = method == "GET";
    FUZZ_CHECK(answer.status == (index ? 200 : 404));
    if (index) FUZZ_CHECK(answer.body == "route /");
  }
  return 0;
}
