#pragma once
// The NDI area (key "ndi", legacy group only): the streamer's status and sources, reception on and
// off, connecting to a source and disconnecting.

#include <string_view>

#include "areas/ndi/ndi_service.h"
#include "frame/controller.h"

namespace serpiogate::ndi {

class NdiController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  NdiService service_;
};

}  // namespace serpiogate::ndi
