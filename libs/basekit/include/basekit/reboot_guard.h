#pragma once
// The board's reboot program, and the guard that keeps tests away from it: while the environment
// variable kNoRealRebootVariable is set (the tests set it before main), a program that would run the
// real reboot program refuses to, whatever its settings say.

#include <string>

#include "basekit/error.h"

namespace basekit {

inline constexpr const char* kBoardRebootProgram = "/usr/bin/umount-and-reboot.sh";
inline constexpr const char* kNoRealRebootVariable = "VANTREL_TEST_NO_REBOOT";

// Fails with "refusing to run <program> while VANTREL_TEST_NO_REBOOT is set" when `program` is the
// board's reboot program, by any path, while the variable is set and not empty.
Result<void> RebootProgramAllowed(const std::string& program);

}  // namespace basekit
