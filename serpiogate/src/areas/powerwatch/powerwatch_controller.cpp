/*
 * Connects the service, defines the record schemas and then registers a GET and a PUT on /standby
 * below the area's key, each bound to one service method.
 */
#include "areas/powerwatch/powerwatch_controller.h"

#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "webserve/router.h"

namespace serpiogate::powerwatch {

using namespace route_calls;
using namespace route_docs;

basekit::Result<void> PowerwatchController::Init(Router& router, std::string_view key) {
  // A failed connection returns here, before any route is registered.
  if (auto started = service_.Init(); !started) return started;
  DefinePowerwatchRecords(router);
  // The handlers keep a pointer to service_, so this controller must outlive them.
  const CallsOf of(service_);
  auto root = router.Group("/" + std::string(key));
  Register(root, {
      {"GET", "/standby", of(&PowerwatchService::GetAutostandbyConfig),
       Get("The auto-standby rule", {}, "data.PowerwatchSettingsResponse")},
      {"PUT", "/standby", of(&PowerwatchService::SetAutostandbyConfig, Body<AutostandbyConfigDto>()),
       WithBody(Put("Sets the auto-standby rule; the power manager checks its ranges", {}), "data.AutostandbyConfigDto")},
  });
  return {};
}

}  // namespace serpiogate::powerwatch
