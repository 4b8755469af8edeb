#include "areas/security/security_service.h"

#include <cstdlib>

#include "basekit/files.h"
#include "confsections/section_file.h"

namespace serpiogate::security {
namespace {

using confsections::SecurityConfiguration;

basekit::Result<void> Matches(const SecurityConfiguration& stored, const std::string& hash) {
  if (hash != stored.SoftLockPasswordHash) return basekit::Fail("hash mismatching");
  return {};
}

}  // namespace

std::string SecurityFilePath() {
  const char* path = std::getenv(kFileVariable);
  return path != nullptr && *path != '\0' ? path : kDefaultFile;
}

basekit::Result<SecurityConfiguration> SecurityService::Read(const std::string& path) const {
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  return confsections::ParseSection<SecurityConfiguration>(*text);
}

template <class Change>
basekit::Result<void> SecurityService::ChangeChecked(const std::string& hash, Change change) {
  std::lock_guard lock(mutex_);
  const std::string path = SecurityFilePath();
  auto stored = Read(path);
  if (!stored) return std::unexpected(stored.error());
  if (auto matched = Matches(*stored, hash); !matched) return matched;
  change(*stored);
  return confsections::WriteSectionFile(path, *stored);
}

basekit::Result<bool> SecurityService::GetLock() {
  std::lock_guard lock(mutex_);
  auto stored = Read(SecurityFilePath());
  if (!stored) return std::unexpected(stored.error());
  return stored->SoftLock;
}

basekit::Result<void> SecurityService::CheckPassword(const std::string& hash) {
  std::lock_guard lock(mutex_);
  auto stored = Read(SecurityFilePath());
  if (!stored) return std::unexpected(stored.error());
  return Matches(*stored, hash);
}

basekit::Result<void> SecurityService::SetLock(bool lock, const std::string& hash) {
  return ChangeChecked(hash, [lock](SecurityConfiguration& security) { security.SoftLock = lock; });
}

basekit::Result<void> SecurityService::ChangePassword(const std::string& current_hash, const std::string& next_hash) {
  return ChangeChecked(current_hash,
                       [&next_hash](SecurityConfiguration& security) { security.SoftLockPasswordHash = next_hash; });
}

}  // namespace serpiogate::security
