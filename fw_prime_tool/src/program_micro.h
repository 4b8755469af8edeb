#pragma once
// The microcontroller's firmware: the chosen release written through the system bootloader with the
// loader of the platform, then the wait until the new firmware says it is ready.

#include <string>

#include "basekit/error.h"
#include "src/logs.h"
#include "src/machine.h"

namespace fwprime {

struct Paths {
  std::string system_root = "/";  // below which the platform's model file and GPIO lines are
  std::string configurations = "/etc/vantrel/configurations";  // micro.json and dsp.json
};

// How long the new firmware may take to say it is ready after programming.
inline constexpr int kProgrammedRestartSeconds = 60;
// Every board bus connection of the tool: replies may take a minute, at 115200 baud.
inline constexpr std::int64_t kReplyTimeoutMs = 60000;
inline constexpr int kBaud = 115200;

// With an empty `microVersion` the latest release of the configuration's type. A failure to open
// the port afterwards or a firmware that never says it is ready ends the process with its fatal line.
basekit::Result<void> ProgramMicro(const std::string& microVersion, const std::string& microFolder,
                                   const std::string& port, bool doublecheck, const ConfigMetadataStruct& config,
                                   Logs& logs, const Paths& paths);

}  // namespace fwprime
