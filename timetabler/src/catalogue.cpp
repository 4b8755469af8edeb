/*
 * Parses the built-in JSON text into a fresh list of action descriptions at each call.
 * DefaultActions hands the text to jsontext::Unmarshal, and the Decode below fills one entry,
 * leaving the nested action to the Decode of Action in model.cpp. Nothing is kept between calls,
 * so a caller may change its list freely.
 */
#include "src/catalogue.h"

#include <nlohmann/json.hpp>

#include "jsontext/reader.h"

namespace timetabler {
namespace {

constexpr const char* kCatalogue = R"json([
  {"name": "Standby ON", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/micro/power", "parameters": ["0"]}},
  {"name": "Standby OFF", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/micro/power", "parameters": ["1"]}},
  {"name": "Mute all output channels", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/dsp/OUTPUT/*/MUTE01/ON_OFF", "parameters": ["1"]}},
  {"name": "Unmute all output channels", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/dsp/OUTPUT/*/MUTE01/ON_OFF", "parameters": ["0"]}},
  {"name": "Recall preset", "dynamic": true, "dynamicLabel": "Preset name", "dynamicType": "text",
   "action": {"address": "/preset/recall", "parameters": null}},
  {"name": "Change player mode", "dynamic": true,
   "dynamicLabel": "Mode (0=USB, 1=Bluetooth, 2=Radio, 4=Dante Ready\u2122)", "dynamicType": "number",
   "action": {"address": "/player/mode", "parameters": null}},
  {"name": "Player command: PLAY", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/player/play", "parameters": ["0"]}},
  {"name": "Player command: STOP", "dynamic": false, "dynamicLabel": "", "dynamicType": "text",
   "action": {"address": "/player/stop", "parameters": null}},
  {"name": "Change player volume", "dynamic": true, "dynamicLabel": "Number between 0 and 100", "dynamicType": "number",
   "action": {"address": "/player/volume", "parameters": null}}
])json";

}  // namespace

basekit::Result<void> Decode(const nlohmann::json& object, ActionDescription& d) {
  jsontext::ObjectReader in(object);
  // The reads are chained and their outcome is taken once, from Finish, so a new field needs only
  // its own Read.
  in.Read("action", d.Action).Read("name", d.Name).Read("dynamic", d.Dynamic).Read("dynamicLabel", d.DynamicLabel);
  in.Read("dynamicType", d.DynamicType);
  return in.Finish();
}

basekit::Result<std::vector<ActionDescription>> DefaultActions() {
  std::vector<ActionDescription> actions;
  if (auto decoded = jsontext::Unmarshal(kCatalogue, actions); !decoded) return std::unexpected(decoded.error());
  return actions;
}

}  // namespace timetabler
