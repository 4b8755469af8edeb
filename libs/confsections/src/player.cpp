#include "confsections/player.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace confsections {

void Encode(jsontext::Writer& out, const PlayerStruct& player) {
  out.BeginObject();
  out.Field("radio-mode", player.RadioMode);
  out.Field("auto-start-on-boot", player.AutoStartOnBoot);
  out.Field("mode", player.Mode);
  out.Field("volume", player.Volume);
  out.Field("demo-mode", player.DemoMode);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, PlayerStruct& player) {
  jsontext::ObjectReader in(object);
  in.Read("radio-mode", player.RadioMode)
      .Read("auto-start-on-boot", player.AutoStartOnBoot)
      .Read("mode", player.Mode)
      .Read("volume", player.Volume)
      .Read("demo-mode", player.DemoMode);
  return in.Finish();
}

}  // namespace confsections
