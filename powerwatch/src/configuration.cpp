/*
 * Converts the auto-standby settings between JSON text and structs, and reads the amplifier
 * section. Encode and Decode come in pairs for each struct, with AutoStandbyConfig nested under
 * one key of ServiceConfiguration. Text() and ParseConfiguration are the two directions, and the
 * file functions add reading and writing around them. StartConfiguration always yields usable
 * settings, while LoadConfiguration passes its errors on.
 */
#include "src/configuration.h"

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/text.h"
#include "confsections/section_file.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace powerwatch {

// The order of these calls is the key order in the file, and the key names must match those in
// Decode below, or a written setting would read back as its default.
void Encode(jsontext::Writer& out, const AutoStandbyConfig& c) {
  out.BeginObject();
  out.Field("active", c.Active);
  out.Field("signalThreshold", c.SignalThreshold);
  out.Field("activationTime", c.ActivationTime);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const ServiceConfiguration& c) {
  out.BeginObject();
  out.Field("autostandby", c.Autostandby);
  out.EndObject();
}

// The single reads report nothing here; Finish gives the outcome for the whole object. By then `c`
// may already hold some new values, so callers must not use it after an error.
basekit::Result<void> Decode(const nlohmann::json& object, AutoStandbyConfig& c) {
  jsontext::ObjectReader in(object);
  in.Read("active", c.Active);
  in.Read("signalThreshold", c.SignalThreshold);
  in.Read("activationTime", c.ActivationTime);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, ServiceConfiguration& c) {
  jsontext::ObjectReader in(object);
  in.Read("autostandby", c.Autostandby);
  return in.Finish();
}

basekit::Result<std::string> ServiceConfiguration::Text() const { return jsontext::Marshal(*this); }

basekit::Result<void> ServiceConfiguration::Write(const std::string& path) const {
  auto text = Text();
  // Encoding comes first, so a failure there returns before the file at `path` is touched.
  if (!text) return basekit::Fail(text.error());
  return basekit::Write(path, *text);
}

basekit::Result<ServiceConfiguration> ParseConfiguration(std::string_view text) {
  // Decoded into a copy, so that a bad value anywhere gives the error and no half-read settings.
  ServiceConfiguration configuration;
  if (auto decoded = jsontext::Unmarshal(text, configuration); !decoded) return basekit::Fail(decoded.error());
  return configuration;
}

basekit::Result<ServiceConfiguration> LoadConfiguration(const std::string& path) {
  auto text = basekit::ReadFile(path);
  if (!text) return basekit::Fail(text.error());
  return ParseConfiguration(*text);
}

// Reads the file itself instead of calling LoadConfiguration, because it must tell two failures
// apart: with no text there is nothing to keep aside, while text that does not parse is worth
// keeping.
ServiceConfiguration StartConfiguration(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  basekit::Result<ServiceConfiguration> loaded =
      text ? ParseConfiguration(*text) : basekit::Result<ServiceConfiguration>(basekit::Fail(text.error()));
  if (loaded) return *loaded;
  log.Error("error reading configuration file %s: %+v", path, loaded.error());
  if (text) {
    // The file is there but unreadable as settings: keep it aside before the defaults replace it.
    const std::string aside = path + ".corrupt";
    // Must come before the write below, which replaces whatever is at `path`. For limits.json the
    // copy is limits.json.corrupt, and on POSIX a copy from an earlier start is overwritten.
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      log.Error("error keeping aside configuration file %s : %+v", path, basekit::PathError("rename", path, errno));
    }
  }
  const ServiceConfiguration defaults;
  log.Info("using default configuration : %+v", defaults);
  // A failed write is only logged: the program still runs on the defaults, and the next start goes
  // through the same steps.
  if (auto written = defaults.Write(path); !written) {
    log.Error("error writing configuration file %s : %+v", path, written.error());
  }
  return defaults;
}

AmplifierRead GetAmplifierConfiguration(const std::string& path) {
  auto section = confsections::ReadSectionFile<confsections::AmplifierStruct>(path);
  if (section) return {*section, {}};
  confsections::AmplifierStruct none;
  // This value makes HasNoModule true, so a caller that looks only at the section treats an
  // unreadable file like a device without a module. `status` is what tells the two apart.
  none.Module1 = "NONE";
  return {none, basekit::Fail(section.error())};
}

bool HasNoModule(const confsections::AmplifierStruct& amplifier) { return basekit::ToLower(amplifier.Module1) == "none"; }

}  // namespace powerwatch
