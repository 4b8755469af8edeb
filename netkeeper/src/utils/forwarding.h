#pragma once
// The IPv4 forwarding switch: kept in a sysctl drop-in file and applied with the system's sysctl.

#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"

namespace netkeeperd::utils {

struct ForwardingPaths {
  std::string file = "/etc/sysctl.d/98-ipv4-custom-forwarding.conf";
  std::string sysctl = "/sbin/sysctl";
};

class Forwarding {
 public:
  Forwarding(basekit::Logger& log, ForwardingPaths paths = {}) : log_(log), paths_(std::move(paths)) {}

  // Writes "net.ipv4.ip_forward = <value>" (no line end) atomically, then applies it; a failed write
  // runs nothing.
  basekit::Result<void> SetIpv4Forwarding(int value);
  // sysctl -p <file>.
  basekit::Result<void> ApplyIpv4AtRuntime();
  // sysctl -n net.ipv4.ip_forward: true when its output holds a "1".
  basekit::Result<bool> GetIpv4Forwarding();

 private:
  basekit::Logger& log_;
  const ForwardingPaths paths_;
};

}  // namespace netkeeperd::utils
