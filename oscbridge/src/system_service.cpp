/*
 * Reads the amplifier configuration once and runs the system programs for time zone and reboot.
 */
#include "basekit/files.h"
#include "basekit/process.h"
#include "basekit/reboot_guard.h"
#include "jsontext/reader.h"
#include "src/services.h"

namespace oscbridge {

basekit::Result<std::unique_ptr<SystemService>> SystemService::Create(const SystemPaths& paths) {
  auto text = basekit::ReadFile(paths.amplifier);
  if (!text) return std::unexpected(text.error());
  confsections::AmplifierStruct amplifier;
  if (auto decoded = jsontext::Unmarshal(*text, amplifier); !decoded) return std::unexpected(decoded.error());
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<SystemService>(new SystemService(paths, std::move(amplifier)));
}

basekit::Result<void> SystemService::SetTimezone(const std::string& zone) {
  // The zone is an argument of its own in the list, not part of a joined command line.
  auto ran = basekit::Run({paths_.timedatectl, "set-timezone", zone});
  if (!ran) return std::unexpected(ran.error());
  return ran->Status();
}

void SystemService::Reboot() {
  // If the guard refuses the configured path, nothing is run and the caller is not told.
  if (!basekit::RebootProgramAllowed(paths_.reboot)) return;
  (void)basekit::Run({paths_.reboot});
}

}  // namespace oscbridge
