/*
 * Refuses the program when the guard variable is set to a non-empty value and the path leads to
 * kBoardRebootProgram; other programs pass.
 */
#include "basekit/reboot_guard.h"

#include <cstdlib>
#include <filesystem>

#include "basekit/format.h"

namespace basekit {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ignored;
  // Resolving both sides lets a symlink or a `..` spelling match the plain path.
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

}  // namespace

Result<void> RebootProgramAllowed(const std::string& program) {
  const char* guard = std::getenv(kNoRealRebootVariable);
  if (guard != nullptr && *guard != '\0' && SamePath(program, kBoardRebootProgram)) {
    return Fail(Format("refusing to run %s while %s is set", program, kNoRealRebootVariable));
  }
  return {};
}

}  // namespace basekit
