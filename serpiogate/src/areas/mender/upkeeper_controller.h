#pragma once
// The update area (key "mender"): the software update daemon's versions, updates over the air and
// from a USB drive, the download of an update, firmware installs and the update server's state, one
// call a route under /mender and joined into fewer records under /v2/mender; and the upload of an
// update image into the data folder.

#include <string>
#include <string_view>

#include "areas/mender/upkeeper_service.h"
#include "frame/board_paths.h"
#include "frame/controller.h"

namespace serpiogate::mender {

class UpkeeperController : public Controller {
 public:
  explicit UpkeeperController(const BoardPaths& board);
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  std::string image_;  // where an uploaded image goes
  UpkeeperService service_;
};

}  // namespace serpiogate::mender
