/*
 * Checks which program paths RebootProgramAllowed refuses, depending on an environment variable.
 * Each row sets or clears the variable and asks about a path; nothing is started. The variable
 * belongs to the whole process, so its old value is put back at the end.
 */
#include "basekit/reboot_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace basekit {
namespace {

TEST(BasekitRebootGuardTest, TheBoardsProgramIsRefusedByAnyPathWhileTheVariableIsSet) {
  struct Case {
    const char* variable;  // nullptr: unset
    const char* program;
    bool allowed;
  };
  // The path with .. leads to the same program and is refused too, while the same file name in
  // another directory is allowed. An empty variable counts as unset.
  const Case cases[] = {
      {"1", "/usr/bin/umount-and-reboot.sh", false},
      {"1", "/usr/bin/../bin/umount-and-reboot.sh", false},
      {"1", "/tmp/standin/umount-and-reboot.sh", true},
      {"", "/usr/bin/umount-and-reboot.sh", true},
      {nullptr, "/usr/bin/umount-and-reboot.sh", true},
  };
  const char* old = std::getenv(kNoRealRebootVariable);
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string kept = old != nullptr ? old : "";
  for (const Case& c : cases) {
    if (c.variable != nullptr) {
      ::setenv(kNoRealRebootVariable, c.variable, 1);
    } else {
      ::unsetenv(kNoRealRebootVariable);
    }
    auto allowed = RebootProgramAllowed(c.program);
    EXPECT_EQ(allowed.has_value(), c.allowed) << c.program;
    if (!allowed) {
      EXPECT_EQ(allowed.error().Text(),
                std::string("refusing to run ") + c.program + " while VANTREL_TEST_NO_REBOOT is set");
    }
  }
  if (old != nullptr) {
    ::setenv(kNoRealRebootVariable, kept.c_str(), 1);
  } else {
    ::unsetenv(kNoRealRebootVariable);
  }
}

}  // namespace
}  // namespace basekit
