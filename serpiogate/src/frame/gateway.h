#pragma once
// The gateway's start-up, short of listening: the router in debug or release mode with its
// middleware chain (access log, fault recovery, CORS, rate limit, static files), the fallback for
// unmatched paths, the API description page, and the area controllers.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "basekit/error.h"
#include "frame/board_paths.h"
#include "frame/controller.h"
#include "frame/rate_limit.h"
#include "frame/registry.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace serpiogate {

struct GatewayOptions {
  std::string static_folder = "/usr/lib64/plinthweb/";
  bool swagger = false;
  bool debug = false;
  std::string swagger_assets = {};  // the API browser's files; empty: the build tree's copy
  RateLimiter::Now clock = {};      // the rate limit's clock (Unix seconds); empty: the system's
  BoardPaths board = {};            // the board's files and programs, handed to the areas
};

class Gateway {
 public:
  // `access_sink` takes the access-log lines (standard output when empty).
  Gateway(const GatewayOptions& options, basekit::Logger& log, std::function<void(std::string_view)> access_sink = {});

  // Creates and initialises the controllers of `areas`; the first error is returned.
  basekit::Result<void> InitControllers(std::span<const AreaRegistration> areas,
                                        const ControllerRegistry::Identify& identify = IdentifySystemPlatform);

  Router& router() { return router_; }
  const ControllerRegistry& registry() const { return registry_; }

 private:
  basekit::Logger& log_;
  Router router_;
  RateLimiter limiter_;
  ControllerRegistry registry_;
};

}  // namespace serpiogate
