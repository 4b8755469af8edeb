#include "frame/registry.h"

#include "basekit/logger.h"

namespace serpiogate {

basekit::Result<void> ControllerRegistry::InitControllers(Router& router, std::span<const AreaRegistration> areas,
                                                          basekit::Logger& log, const Identify& identify) {
  const Platform platform = identify();
  if (platform.error) log.Info("cannot identify system platform : %+v", *platform.error);
  const bool imx8 = platform.name == "imx8";
  for (const auto& area : areas) {
    if (area.platforms == Platforms::kImx8Only && !imx8) continue;
    if (area.platforms == Platforms::kNotImx8 && imx8) continue;
    controllers_.emplace(std::string(area.key), area.make(board_));
  }
  for (auto& [key, controller] : controllers_) {
    if (auto started = controller->Init(router, key); !started) return started;
  }
  return {};
}

}  // namespace serpiogate
