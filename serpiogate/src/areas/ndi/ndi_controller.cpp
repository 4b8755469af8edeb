#include "areas/ndi/ndi_controller.h"

#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate::ndi {

using namespace route_calls;
using namespace route_docs;

basekit::Result<void> NdiController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineNdiRecords(router);
  const CallsOf of(service_);
  auto root = router.Group("/" + std::string(key));
  Register(root, {
      {"GET", "", of(&NdiService::GetStatus), Get("The streamer's state and the sources it sees", {}, "data.NdiStatusResponse")},
      {"PUT", "", of(&NdiService::SetRunning, BodyMember(&BooleanDto::Value)),
       WithBody(Put("Switches reception on or off (a missing Value stops it)", {}), "data.BooleanDto")},
      {"PUT", "/connect", of(&NdiService::Connect, BodyMember(&StringDto::Value)),
       WithBody(Put("Connects to the source of this identifier", {}), "data.StringDto")},
      {"DELETE", "/connect", of(&NdiService::Disconnect), Put("Disconnects from the source", {})},
  });
  return {};
}

}  // namespace serpiogate::ndi
