/*
 * Stores the forwarding value in the drop-in file, loads that file with sysctl, and reads the
 * running value back from the kernel through sysctl.
 */
#include "src/utils/forwarding.h"

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/process.h"

namespace netkeeperd::utils {

// If sysctl fails after the write, the file keeps the new value while the running one may differ.
basekit::Result<void> Forwarding::SetIpv4Forwarding(int value) {
  log_.Debug("setting ipv4 forwarding to %d", value);
  if (auto written = basekit::Write(paths_.file, basekit::Format("net.ipv4.ip_forward = %d", value), 0644); !written) {
    return written;
  }
  return ApplyIpv4AtRuntime();
}

basekit::Result<void> Forwarding::ApplyIpv4AtRuntime() {
  log_.Debug("applying configuration at runtime ...");
  auto done = basekit::Run({paths_.sysctl, "-p", paths_.file});
  if (!done) return std::unexpected(done.error());
  return done->Status();
}

basekit::Result<bool> Forwarding::GetIpv4Forwarding() {
  auto done = basekit::Run({paths_.sysctl, "-n", "net.ipv4.ip_forward"});
  if (!done) return std::unexpected(done.error());
  if (auto status = done->Status(); !status) return std::unexpected(status.error());
  // Output "1\n" gives true and "0\n" false.
  return (done->out + done->err).find('1') != std::string::npos;
}

}  // namespace netkeeperd::utils
