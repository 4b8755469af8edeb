#pragma once
// Which board the gateway runs on, from the platform key of the amplifier section.

#include <optional>
#include <string>

#include "basekit/error.h"

namespace serpiogate {

inline constexpr const char* kAmplifierFileVariable = "AMPLIFIER_CONFIGURATION_FILE_PATH";
inline constexpr const char* kAmplifierFile = "/etc/vantrel/configurations/amplifier.json";

struct Platform {
  std::string name;                   // "imx8" or "rpi4"
  std::optional<basekit::Error> error;  // why the file could not be read; the name is then "rpi4"
};

// "imx8" when amplifier.json (or the file AMPLIFIER_CONFIGURATION_FILE_PATH names) has exactly that
// platform; "rpi4" for any other value and, with the error, for a file that cannot be read or
// decoded. Never fails hard.
Platform IdentifySystemPlatform();

}  // namespace serpiogate
