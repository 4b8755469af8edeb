#pragma once
// The service's settings file at start.

#include <string>

#include "confsections/device_presets.h"

namespace basekit {
class Logger;
}

namespace presetvault {

// The settings key of the access-point pass phrase that the Wi-Fi defaults fall back to when the
// amplifier serial cannot be read. It is a secret: read from the file, never logged.
inline constexpr const char* kFallbackAPPassphraseKey = "FallbackAPPassphrase";

// The settings file over the defaults. A file that is missing or cannot be read ends the process
// with "Cannot load configuration file from <path> : <error>". A file that reads but cannot be
// parsed (not JSON, a setting of the wrong type) is logged, kept aside as "<path>.corrupt" and
// replaced by the defaults, so that the service still starts, now and next time.
confsections::DevicePresetSettings LoadSettings(const std::string& path, basekit::Logger& log);

// The fallback access-point pass phrase: the setting when the file holds it as a text, else
// 5820463917.
std::string FallbackAPPassphrase(const confsections::DevicePresetSettings& settings, basekit::Logger& log);

}  // namespace presetvault
