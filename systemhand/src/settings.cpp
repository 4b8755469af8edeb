/*
 * Converts the settings to and from JSON, loads them at start and checks credentials before they
 * are used. Encode and Decode come in pairs that must name the same keys, or a saved value would
 * not be read back. Loading never repairs a bad file: it moves the file aside, saves empty
 * settings in its place and still returns the error, leaving the caller to choose what to run
 * with.
 */
#include "src/settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

namespace systemhand {

// Password is left out on purpose of the format: it never reaches the settings file, and a new
// field must be added both here and in Decode to survive a restart.
void Encode(jsontext::Writer& out, const SmbConfiguration& smb) {
  out.BeginObject();
  out.Field("User", smb.User);
  out.Field("Domain", smb.Domain);
  out.Field("RemotePath", smb.RemotePath);
  out.Field("AutoMount", smb.AutoMount);
  out.EndObject();
}

void Encode(jsontext::Writer& out, const SystemConfiguration& configuration) {
  out.BeginObject();
  out.Field("Smb", configuration.Smb);
  out.EndObject();
}

// Password is not read, so it is empty after a load.
basekit::Result<void> Decode(const nlohmann::json& object, SmbConfiguration& smb) {
  jsontext::ObjectReader in(object);
  in.Read("User", smb.User);
  in.Read("Domain", smb.Domain);
  in.Read("RemotePath", smb.RemotePath);
  in.Read("AutoMount", smb.AutoMount);
  return in.Finish();
}

basekit::Result<void> Decode(const nlohmann::json& object, SystemConfiguration& configuration) {
  jsontext::ObjectReader in(object);
  in.Read("Smb", configuration.Smb);
  return in.Finish();
}

std::string ConfigurationText(const SystemConfiguration& configuration) {
  // Texts and a bool always have a JSON form, so the writer cannot fail here.
  return jsontext::Marshal(configuration).value_or("");
}

basekit::Result<void> Save(const SystemConfiguration& configuration, const std::string& path) {
  return basekit::Write(path, ConfigurationText(configuration));
}

namespace {

// A file that exists but cannot be used is renamed, not overwritten, so that nothing is lost.
void KeepAside(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, so a dangling link is moved aside too. A missing path or a
  // folder is left alone.
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  // For example, system.json becomes system.json.corrupt in the same folder.
  std::rename(path.c_str(), (path + ".corrupt").c_str());
}

// Fails even when the save succeeds, so the caller can tell a fresh start from loaded settings.
basekit::Result<SystemConfiguration> StartEmpty(const std::string& path, basekit::Error error) {
  (void)Save(SystemConfiguration{}, path);  // as the settings say: a failed save changes nothing here
  return basekit::Fail(std::move(error));
}

}  // namespace

basekit::Result<SystemConfiguration> LoadConfiguration(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    struct stat info {};
    // Only a file that exists but cannot be read is logged and kept aside; a missing one, as on a
    // first start, is replaced without a warning.
    if (::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      log.Warning("Cannot read file %s : %+v", path, text.error());
      KeepAside(path);
    }
    return StartEmpty(path, text.error());
  }
  SystemConfiguration configuration;
  if (auto decoded = jsontext::Unmarshal(*text, configuration); !decoded) {
    log.Warning("Cannot parse JSON : %+v", decoded.error());
    KeepAside(path);
    // The error is returned in place of the configuration, so values decoded before the failure
    // are not used.
    return StartEmpty(path, decoded.error());
  }
  return configuration;
}

basekit::Result<void> CheckCredentials(const SmbConfiguration& smb) {
  // Holds references, so the password is not copied for the check.
  const struct {
    const char* name;
    const std::string& value;
  } fields[] = {{"user", smb.User}, {"password", smb.Password}, {"domain", smb.Domain}};
  for (const auto& field : fields) {
    // The explicit length 3 makes the NUL part of the set; without it the view would end before
    // the NUL. A user of "ab\ncd" is refused, and the message names the field but not its value.
    if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return basekit::Fail(basekit::Format("SMB %s must not contain a line break or a NUL character", field.name));
    }
  }
  return {};
}

}  // namespace systemhand
