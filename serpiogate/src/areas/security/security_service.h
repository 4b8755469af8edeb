#pragma once
// The web application's soft lock: whether it asks for the device password, and the hash of that
// password, kept in the security section file (security.json). The file is looked up on every
// request: SECURITY_CONFIGURATION_FILE_PATH when set and not empty, else the configuration folder's.
// A change is made only by a caller that sends the stored hash.
//
// Each read, check, change and write runs under one lock, so two requests never lose one another's
// change; the cloud link writes the same file without it. The file is replaced atomically and
// written 0600 (it holds the hash). A file that does not parse fails every operation and is left
// as it stands: replacing it with defaults would open the lock. Nothing here logs the hash.

#include <mutex>
#include <string>

#include "basekit/error.h"
#include "confsections/security.h"

namespace serpiogate::security {

inline constexpr const char* kFileVariable = "SECURITY_CONFIGURATION_FILE_PATH";
inline constexpr const char* kDefaultFile = "/etc/vantrel/configurations/security.json";

// The security section file's path now.
std::string SecurityFilePath();

class SecurityService {
 public:
  basekit::Result<void> Init() { return {}; }

  basekit::Result<bool> GetLock();
  // Succeeds when `hash` is byte for byte the stored hash; else fails with "hash mismatching".
  basekit::Result<void> CheckPassword(const std::string& hash);
  // With the stored hash: sets the lock flag.
  basekit::Result<void> SetLock(bool lock, const std::string& hash);
  // With the stored hash: stores `next_hash` as it is sent (empty too).
  basekit::Result<void> ChangePassword(const std::string& current_hash, const std::string& next_hash);

 private:
  basekit::Result<confsections::SecurityConfiguration> Read(const std::string& path) const;
  // Checks `hash` against the file and, when it matches, writes the file changed by `change`.
  template <class Change>
  basekit::Result<void> ChangeChecked(const std::string& hash, Change change);

  std::mutex mutex_;
};

}  // namespace serpiogate::security
