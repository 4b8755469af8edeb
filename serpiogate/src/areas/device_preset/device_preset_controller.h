#pragma once
// The device-preset area, key "device-preset": the whole-device presets of the device preset
// service. First form under /device-preset (the contract's replies as they come), second under
// /v2/device-preset (the gateway's own records, or an empty body).

#include <string_view>

#include "areas/device_preset/device_preset_service.h"
#include "frame/controller.h"

namespace serpiogate::device_preset {

class DevicePresetController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  DevicePresetService service_;
};

}  // namespace serpiogate::device_preset
