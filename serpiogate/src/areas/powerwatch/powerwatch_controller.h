#pragma once
// The auto-standby area, key "powerwatch": the rule by which the power manager puts the amplifier
// into standby when its input stays quiet.

#include <string_view>

#include "areas/powerwatch/powerwatch_service.h"
#include "frame/controller.h"

namespace serpiogate::powerwatch {

class PowerwatchController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  PowerwatchService service_;
};

}  // namespace serpiogate::powerwatch
