#pragma once
// The auto-standby settings, kept in limits.json:
//   {"autostandby":{"active":false,"signalThreshold":-80,"activationTime":10}}
// written compact, keys in this order, no final line break. activationTime is in minutes.

#include <cstdint>
#include <string>

#include "basekit/error.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "confsections/amplifier.h"

namespace powerwatch {

struct AutoStandbyConfig {
  bool Active = false;
  float SignalThreshold = -80;     // dB: levels at or below it are quiet
  std::int64_t ActivationTime = 10;  // minutes of quiet before standby

  bool operator==(const AutoStandbyConfig&) const = default;
};

struct ServiceConfiguration {
  AutoStandbyConfig Autostandby;

  bool operator==(const ServiceConfiguration&) const = default;

  // The file's text.
  basekit::Result<std::string> Text() const;
  // Replaces the file atomically with Text().
  basekit::Result<void> Write(const std::string& path) const;
};

inline basekit::Fields FormatFields(const AutoStandbyConfig& c) {
  return {{"Active", c.Active}, {"SignalThreshold", c.SignalThreshold}, {"ActivationTime", c.ActivationTime}};
}
inline basekit::Fields FormatFields(const ServiceConfiguration& c) { return {{"Autostandby", c.Autostandby}}; }

// The settings of a file's text. Keys the text lacks keep their defaults; text that is not JSON, or a
// value of the wrong type, is an error.
basekit::Result<ServiceConfiguration> ParseConfiguration(std::string_view text);

// Reads and parses the settings file.
basekit::Result<ServiceConfiguration> LoadConfiguration(const std::string& path);

// The settings the program starts with: the file's, or, when it cannot be read or parsed, the
// defaults, which are then written to the path. A file that exists but cannot be parsed is first kept
// aside as <path>.corrupt, so that nothing a user stored is lost.
ServiceConfiguration StartConfiguration(const std::string& path, basekit::Logger& log);

// The amplifier section. When the file cannot be read or parsed, the error comes with a section whose
// Module1 is "NONE".
struct AmplifierRead {
  confsections::AmplifierStruct amplifier;
  basekit::Result<void> status;
};
AmplifierRead GetAmplifierConfiguration(const std::string& path);

// True when the section says the device has no amplifier module ("NONE" in any letter case).
bool HasNoModule(const confsections::AmplifierStruct& amplifier);

}  // namespace powerwatch
