#pragma once
// The share's settings and the settings file system.json. The password is held in memory and in the
// credentials file only: it is never written to the settings file nor read from it.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "basekit/error.h"

namespace basekit {
class Logger;
}  // namespace basekit

namespace jsontext {
class Writer;
}  // namespace jsontext

namespace systemhand {

// The settings record of the share.
struct SmbConfiguration {
  std::string User;
  std::string Domain;
  std::string RemotePath;  // "//server/share[/folder]"
  bool AutoMount = false;
  std::string Password;  // memory only
};

// The whole settings file: {"Smb":{...}}.
struct SystemConfiguration {
  SmbConfiguration Smb;
};

// The settings file's forms: keys in the order User, Domain, RemotePath, AutoMount; no Password.
void Encode(jsontext::Writer& out, const SmbConfiguration& smb);
void Encode(jsontext::Writer& out, const SystemConfiguration& configuration);
basekit::Result<void> Decode(const nlohmann::json& object, SmbConfiguration& smb);
basekit::Result<void> Decode(const nlohmann::json& object, SystemConfiguration& configuration);

// The settings file as it is written: compact, no final line break.
std::string ConfigurationText(const SystemConfiguration& configuration);

// Writes the settings file whole, atomically; the writer's error is returned.
basekit::Result<void> Save(const SystemConfiguration& configuration, const std::string& path);

// Reads the settings file. A file that cannot be read or decoded is replaced by empty settings (a
// broken file is first kept aside as "<path>.corrupt" and logged at warning), and the error is
// returned; the caller then works with empty settings. A missing file is the normal first start and
// is not logged.
basekit::Result<SystemConfiguration> LoadConfiguration(const std::string& path, basekit::Logger& log);

// User, password and domain become lines of the credentials file: a line end or a NUL in one of them
// would add lines of its own, so they are refused. The error names the field, never its value.
basekit::Result<void> CheckCredentials(const SmbConfiguration& smb);

}  // namespace systemhand
