#pragma once
// The cloud area (key "cloud"): the cloud link's state and settings one value a route under /cloud,
// joined into one status, one settings and one figures record under /v2/cloud.

#include <string_view>

#include "areas/cloud/cloudlink_service.h"
#include "frame/controller.h"

namespace serpiogate::cloud {

class CloudlinkController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  CloudlinkService service_;
};

}  // namespace serpiogate::cloud
