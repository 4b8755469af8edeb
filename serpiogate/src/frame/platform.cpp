#include "frame/platform.h"

#include <cstdlib>

#include "basekit/files.h"
#include "confsections/amplifier.h"
#include "jsontext/reader.h"

namespace serpiogate {

Platform IdentifySystemPlatform() {
  std::string path = kAmplifierFile;
  if (const char* value = std::getenv(kAmplifierFileVariable); value != nullptr && *value != '\0') path = value;
  auto text = basekit::ReadFile(path);
  if (!text) return {"rpi4", text.error()};
  confsections::AmplifierStruct amplifier;
  if (auto decoded = jsontext::Unmarshal(*text, amplifier); !decoded) return {"rpi4", decoded.error()};
  return {amplifier.Plaform == "imx8" ? "imx8" : "rpi4", std::nullopt};
}

}  // namespace serpiogate
