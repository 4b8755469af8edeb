#pragma once
// What benchmarks read of a running process in /proc.

#include <sys/types.h>

namespace progtest {

// User and system time in clock ticks (sysconf(_SC_CLK_TCK) a second); -1 when it cannot be read.
long CpuTicks(pid_t pid);

// A field of /proc/PID/smaps_rollup in kB, as in SmapsKb(pid, "Private_Dirty"); -1 when missing.
long SmapsKb(pid_t pid, const char* field);

}  // namespace progtest
