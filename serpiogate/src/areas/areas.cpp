#include "areas/areas.h"

#include <vector>

// Each area includes its controller's header here and adds one line to the list below, e.g.
//   {"dsp", Make<DspController>},
//   {"netwarden", Make<NetwardenController>, Platforms::kImx8Only},
//   {"network", Make<NetkeeperController>, Platforms::kNotImx8},

namespace serpiogate {

std::span<const AreaRegistration> Areas() {
  static const std::vector<AreaRegistration> kAreas = {
  };
  return kAreas;
}

}  // namespace serpiogate
