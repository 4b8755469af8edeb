#include "server/settings.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "presetdoc/defaults.h"

namespace presetvault {

confsections::DevicePresetSettings LoadSettings(const std::string& path, basekit::Logger& log) {
  // A file that cannot be read at all is not ours to replace: it may be there again at the next start.
  if (auto text = basekit::ReadFile(path); !text) {
    log.Fatal("Cannot load configuration file from %s : %+v", path, text.error());
  }
  auto loaded = confsections::DevicePresetSettings::Load(path);
  if (loaded) return std::move(*loaded);

  log.Error("Cannot load configuration file from %s : %+v", path, loaded.error());
  const std::string aside = path + ".corrupt";
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    log.Error("Cannot keep configuration file %s aside : %+v", path, basekit::PathError("rename", path, errno));
  } else {
    log.Warning("Configuration file %s kept aside as %s, defaults will be used", path, aside);
  }
  auto defaults = confsections::DevicePresetSettings::Defaults(path);
  if (auto saved = defaults.Save(); !saved) {
    log.Error("Cannot write default configuration into %s : %+v", path, saved.error());
  }
  return defaults;
}

std::string FallbackAPPassphrase(const confsections::DevicePresetSettings& settings, basekit::Logger& log) {
  const std::string fallback(presetdoc::kDefaultFallbackAPPassphrase);
  auto text = settings.Other(kFallbackAPPassphraseKey);
  if (!text) return fallback;
  auto value = jsontext::Parse(*text);
  if (!value || !value->is_string()) {
    log.Warning("Setting %s is not a text, default will be used", kFallbackAPPassphraseKey);
    return fallback;
  }
  return value->get<std::string>();
}

}  // namespace presetvault
