#pragma once
// The memory watchdog: every `poll` minutes it reads the memory figures and, when the available
// memory has fallen below the limit while the amplifier module is in standby, dumps a process
// listing and runs the board's reboot program. While the module is on, low memory is only logged at
// debug level, so that a reboot never cuts a playing amplifier.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "basekit/clock.h"
#include "basekit/error.h"
#include "basekit/logger.h"
#include "basekit/reboot_guard.h"
#include "src/meminfo.h"
#include "src/options.h"

namespace powerwatch {

// While basekit's kNoRealRebootVariable is set (the tests set it), the board's real reboot program
// is refused, whatever the settings say.
using basekit::kNoRealRebootVariable;
using basekit::RebootProgramAllowed;

struct WatchdogSettings {
  std::chrono::minutes poll{10};
  std::string meminfo = BoardPaths{}.meminfo;
  std::string top = BoardPaths{}.top;
  std::string reboot = BoardPaths{}.reboot;
  std::string memdump = BoardPaths{}.memdump;
};

class MemoryWatchdog {
 public:
  // `module_on` tells whether the amplifier module is reported on.
  MemoryWatchdog(WatchdogSettings settings, MemoryStatus& memory, std::function<bool()> module_on,
                 basekit::Logger& log, basekit::Clock& clock);
  ~MemoryWatchdog();  // stops the task
  MemoryWatchdog(const MemoryWatchdog&) = delete;
  MemoryWatchdog& operator=(const MemoryWatchdog&) = delete;

  // Starts MemoryRoutine: the first check comes one period after the start.
  void Start();
  void Stop();

  // One check, as the task makes it after each tick.
  void Check();

 private:
  void MemoryRoutine(std::stop_token stop);
  basekit::Result<void> Reboot();

  const WatchdogSettings settings_;
  MemoryStatus& memory_;
  std::function<bool()> module_on_;
  basekit::Logger& log_;
  basekit::Clock& clock_;
  std::jthread task_;
};

}  // namespace powerwatch
