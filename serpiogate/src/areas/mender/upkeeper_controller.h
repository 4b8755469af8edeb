#pragma once
// The update area (key "mender"): the software update daemon's versions, updates over the air and
// from a USB drive, the download of an update, firmware installs and the update server's state, one
// call a route under /mender and joined into fewer records under /v2/mender.

#include <string_view>

#include "areas/mender/upkeeper_service.h"
#include "frame/controller.h"

namespace serpiogate::mender {

class UpkeeperController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  UpkeeperService service_;
};

}  // namespace serpiogate::mender
