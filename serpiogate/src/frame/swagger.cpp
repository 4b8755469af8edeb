#include "frame/swagger.h"

#include <memory>
#include <mutex>

#include "frame/answers.h"
#include "frame/docs.h"
#include "frame/web.h"
#include "webserve/router.h"
#include "webserve/static_files.h"

#ifndef SERPIOGATE_SWAGGER_ASSETS
#define SERPIOGATE_SWAGGER_ASSETS ""
#endif

namespace serpiogate {
namespace {

// Starts the browser on our document, every section collapsed.
constexpr std::string_view kInitializer = R"(window.onload = function () {
  window.ui = SwaggerUIBundle({
    url: "doc.json",
    dom_id: "#swagger-ui",
    deepLinking: true,
    docExpansion: "none",
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: "StandaloneLayout"
  });
};
)";

struct Document {
  std::once_flag once;
  std::string text;
};

}  // namespace

std::string DefaultSwaggerAssets() { return SERPIOGATE_SWAGGER_ASSETS; }

void RegisterSwagger(Router& router, std::string assets) {
  if (assets.empty()) assets = DefaultSwaggerAssets();
  auto document = std::make_shared<Document>();
  const Operation hidden{.summary = "", .hidden = true};
  router.GET(
      "/swagger/*any",
      [&router, assets, document](Context& c) {
        std::string any = c.Param("any");
        if (any == "/") any = "/index.html";
        if (any == "/doc.json") {
          std::call_once(document->once, [&] { document->text = ReadDoc(router, GatewaySwaggerInfo()); });
          WriteJson(c, 200, document->text);
          return;
        }
        if (any == "/swagger-initializer.js") {
          c.Data(200, "text/javascript; charset=utf-8", kInitializer);
          return;
        }
        const std::string file = ResolveStatic(assets, any);
        if (file.empty()) {
          c.Data(404, "text/plain; charset=utf-8", "404 page not found");
          return;
        }
        ServeFile(c, file);
      },
      hidden);
  router.GET(
      "/swagger",
      [](Context& c) {
        c.SetHeader("Location", "/swagger/index.html");
        c.AbortWithStatus(308);
      },
      hidden);
}

}  // namespace serpiogate
