#include "areas/systemhand/systemhand_controller.h"

#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "webserve/router.h"

namespace serpiogate::systemhand {

using namespace route_calls;
using namespace route_docs;

basekit::Result<void> SystemhandController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineSystemhandRecords(router);
  const CallsOf of(service_);
  auto root = router.Group("/" + std::string(key));
  Register(root, {
      {"GET", "/smb", of(&SystemhandService::SmbStatus), Get("Whether the share is mounted, and where", {}, "data.SmbStatusResponse")},
      {"PUT", "/smb", of(&SystemhandService::SmbMount), Long(Describe(Put("Mounts the configured share", {}),
                     "Waits until the share is mounted over the network, then a notification follows."))},
      {"DELETE", "/smb", of(&SystemhandService::SmbUmount), Put("Unmounts the share", {})},
      {"GET", "/smb/configuration", of(&SystemhandService::GetSmbConfiguration),
       Get("The share's settings, the stored password included", {}, "data.SmbConfigurationResponse")},
      {"PUT", "/smb/configuration", of(&SystemhandService::SetSmbConfiguration, Body<SmbConfigurationDto>()),
       WithBody(Put("Stores the share's settings", {}), "data.SmbConfigurationDto")},
  });
  return {};
}

}  // namespace serpiogate::systemhand
