#pragma once
// player.json: the media player's settings.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "basekit/error.h"

namespace jsontext {
class Writer;
}

namespace confsections {

struct PlayerStruct {
  bool RadioMode = false;        // "radio-mode"
  bool AutoStartOnBoot = false;  // "auto-start-on-boot"
  std::string Mode = {};         // "mode": the source mode, such as "USB"
  std::int32_t Volume = 0;       // "volume"
  bool DemoMode = false;         // "demo-mode"

  bool operator==(const PlayerStruct&) const = default;
};

void Encode(jsontext::Writer& out, const PlayerStruct& player);
basekit::Result<void> Decode(const nlohmann::json& object, PlayerStruct& player);

}  // namespace confsections
