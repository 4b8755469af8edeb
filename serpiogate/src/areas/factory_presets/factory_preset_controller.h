#pragma once
// The factory-preset area, key "factory-presets": the hardware daemon's loudspeaker presets, their
// metadata and family tree, writing, saving, deleting and exporting presets, and the impedance and
// maximum quantity of a preset. First form under /data/factory-presets, second under
// /v2/factory-presets.

#include <string_view>

#include "areas/factory_presets/factory_preset_service.h"
#include "frame/controller.h"

namespace serpiogate::factory_presets {

class FactoryPresetController : public Controller {
 public:
  basekit::Result<void> Init(Router& router, std::string_view key) override;

 private:
  FactoryPresetService service_;
};

}  // namespace serpiogate::factory_presets
