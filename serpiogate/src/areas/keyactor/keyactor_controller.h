#pragma once
// The remote-control area, key "keyactor": how the USB remote's volume keys act, which DSP volume
// blocks they move, and whether the remote's receiver is plugged in.

#include <string_view>

#include "areas/keyactor/keyactor_service.h"
#include "frame/controller.h"

namespace serpiogate::keyactor {

class KeyactorController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  KeyactorService service_;
};

}  // namespace serpiogate::keyactor
