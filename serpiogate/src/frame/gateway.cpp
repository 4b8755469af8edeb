#include "frame/gateway.h"

#include "basekit/logger.h"
#include "frame/middleware.h"
#include "frame/swagger.h"
#include "frame/web.h"
#include "webserve/static_files.h"

namespace serpiogate {

Gateway::Gateway(const GatewayOptions& options, basekit::Logger& log, std::function<void(std::string_view)> access_sink)
    : log_(log), router_(log, options.debug), limiter_(100, options.clock), registry_(options.board) {
  if (options.debug) log_.Info("router in debug mode: every route is logged as it is registered");
  router_.Use(AccessLog(std::move(access_sink)));
  router_.Use(Recovery(log_));
  router_.Use(Cors());
  router_.Use(limiter_.Step());
  router_.Use(StaticFiles(options.static_folder));
  router_.Use(ValidPathParams());
  // An unmatched request is handled once more as "/", so that the web application's index page
  // answers every path the API does not own. Only once: without an index page the second pass
  // ends in 404 instead of going round again.
  router_.NoRoute([this](Context& c) {
    if (c.FallbackTaken()) {
      c.Data(404, "text/plain; charset=utf-8", "404 page not found");
      return;
    }
    c.TakeFallback();
    c.SetPath("/");
    router_.Dispatch(c);
  });
  if (options.swagger) RegisterSwagger(router_, options.swagger_assets);
}

basekit::Result<void> Gateway::InitControllers(std::span<const AreaRegistration> areas,
                                               const ControllerRegistry::Identify& identify) {
  return registry_.InitControllers(router_, areas, log_, identify);
}

}  // namespace serpiogate
